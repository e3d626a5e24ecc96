// What each hostile bundle costs pelna-unpack: its peak resident memory (the largest of the
// unpacker and its reader processes), its CPU time (theirs together) and its wall time, with
// the outcome. The bundles come from pelna_hostile_fixtures; each is read alone, in a fresh
// mail directory. Then what a hostile history costs pelna-stats: 100,000 areas, as a remote
// that invents 1,000 tags a pass leaves in 100 passes, over short and endless ranges.
//
//   pelna_hostile_bench

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "history/schema.h"
#include "history/sqlite.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Cost {
  int status = -1;
  double wall = 0, cpu = 0, peakMiB = 0;
  std::string err;
};

// Runs argv in `dir` with standard error into `errFile`; the costs from wait4.
Cost measure(const std::vector<std::string>& argv, const std::string& dir, const std::string& errFile) {
  Cost c;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_WRONLY);
    if (err < 0 || null < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 1) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage u{};
  ::wait4(pid, &status, 0, &u);
  c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  c.cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
          static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  c.peakMiB = static_cast<double>(u.ru_maxrss) / 1024.0;
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  c.err = readAll(errFile);
  return c;
}

// A history of a remote that invents tags: 100 passes, one a day at noon UTC up to
// 2026-12-20, each with a netmail row and 1,000 new areas of one message: 100,000 areas.
void writeInventedTags(const std::string& path) {
  using namespace pelna::history;
  constexpr std::int64_t kFirstDay = 1797811200 - 100 * 86400, kDay = 86400;
  constexpr int kPasses = 100, kAreasAPass = 1000;
  Database db(path, OpenFor::writing);
  db.execute("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF");
  Transaction transaction(db);
  prepareForWriting(db);
  Statement pass(db,
      "INSERT INTO pass (started, ended, mail_dir, packets, messages, netmail, for_you, report, exit_status, version) "
      "VALUES (?1, ?1 + 5, '/srv/ftn/node', 1, 1001, 1, 0, '2.msg', 0, '1.2')");
  Statement area(db, "INSERT INTO area (pass_id, row, kind, tag, received, for_you) VALUES (?1, ?2, ?3, ?4, 1, ?5)");
  for (int p = 0; p < kPasses; ++p) {
    pass.bind(1, kFirstDay + std::int64_t{p} * kDay + kDay / 2).run();
    pass.reset();
    const std::int64_t id = db.lastInsertId();
    area.bind(1, id).bind(2, 0).bindText(3, kKindNetmail).bindBlob(4, kNetmailTag).bind(5, 0).run();
    area.reset();
    for (int a = 0; a < kAreasAPass; ++a) {
      const int n = p * kAreasAPass + a;
      area.bind(1, id).bind(2, a + 1).bindText(3, kKindEcho).bindBlob(4, "INVENTED." + std::to_string(n));
      area.bind(5, n % 10 == 0 ? 1 : 0).run();
      area.reset();
    }
  }
  noteAreasSeen(db, 1, db.lastInsertId());
  transaction.commit();
}

// The reason the bundle got, shortened for the table.
std::string outcome(const Cost& c) {
  const auto at = c.err.find("00000002.mo0: not unpacked: ");
  if (const auto part = c.err.find("00000002.mo0: unpacked in part, "); at == std::string::npos && part != std::string::npos) {
    return "in part: " + c.err.substr(part + 32, c.err.find(':', part + 32) - part - 32);
  }
  if (at == std::string::npos) return c.status == 0 ? "placed" : "exit " + std::to_string(c.status);
  std::string reason = c.err.substr(at + 28, c.err.find('\n', at) - at - 28);
  if (reason.size() > 60) reason = reason.substr(0, 57) + "...";
  return "refused: " + reason;
}

}  // namespace

int main() {
  std::string templ = (fs::temp_directory_path() / "pelna-hostile-bench-XXXXXX").string();
  const std::string root = ::mkdtemp(templ.data());
  const std::string fixtures = root + "/fixtures";
  fs::create_directories(fixtures);
  std::printf("making the hostile bundles...\n");
  std::fflush(stdout);
  if (measure({PELNA_HOSTILE_FIXTURES, fixtures}, root, root + "/err").status != 0) {
    std::fprintf(stderr, "pelna_hostile_fixtures failed\n");
    fs::remove_all(root);
    return 1;
  }
  std::vector<fs::path> rows;
  for (const auto& e : fs::directory_iterator(fixtures)) rows.push_back(e.path());
  std::sort(rows.begin(), rows.end());
  std::printf("%-50s %9s %8s %8s  %s\n", "bundle", "peak MiB", "CPU s", "wall s", "outcome");
  for (const fs::path& row : rows) {
    const std::string mail = root + "/mail";
    fs::remove_all(mail);
    fs::create_directories(mail + "/inbound");
    fs::create_directories(root + "/tmp");
    fs::rename(row / "00000002.mo0", mail + "/inbound/00000002.mo0");
    // A row with a file `mount` is read with the mail directory on a tmpfs of those options
    // (a flood of tiny packets on few inodes), in a private mount namespace; the outcome
    // says how many packets were placed and how many inodes were left.
    const std::string mount = fs::exists(row / "mount") ? readAll((row / "mount").string()) : "";
    const Cost c =
        mount.empty()
            ? measure({PELNA_UNPACK_BINARY, "inbound/*.*"}, mail, root + "/err")
            : measure({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                       "mv inbound/00000002.mo0 ../flood.mo0 && mount -t tmpfs -o \"$1\" tmpfs . && cd \"$PWD\" && "
                       "mkdir inbound && mv ../flood.mo0 inbound/00000002.mo0 || exit 97\n"
                       "\"$2\" 'inbound/*.*'; s=$?\n"
                       "echo \"placed $(ls | grep -c '\\.pkt$') packets, $(stat -f -c %d .) inodes left\" >&2; exit $s\n",
                       "sh", mount, PELNA_UNPACK_BINARY},
                      mail, root + "/err");
    std::string shown = outcome(c);
    if (!mount.empty()) {
      const auto at = c.err.rfind("placed ");
      shown = c.status == 97 || at == std::string::npos ? "skipped: no private mount namespace here"
                                                        : c.err.substr(at, c.err.find('\n', at) - at);
    }
    std::printf("%-50s %9.1f %8.2f %8.2f  %s\n", readAll((row / "name").string()).c_str(), c.peakMiB, c.cpu, c.wall,
                shown.c_str());
    std::fflush(stdout);
    fs::remove_all(row);
  }
  const std::string history = root + "/invented.sqlite";
  writeInventedTags(history);
  ::setenv("TZ", "UTC", 1);
  ::setenv("PELNA_STATS_NOW", "1798113600", 1);  // 2026-12-24 12:00 UTC, four days after the last pass
  const struct {
    const char* name;
    std::vector<std::string> args;
  } stats[] = {
      {"stats: 100,000 areas, --days 365", {"--days", "365"}},
      {"stats: 100,000 areas, --days 3660", {"--days", "3660"}},
      {"stats: 100,000 areas, --days 3660 --by week", {"--days", "3660", "--by", "week"}},
      {"stats: 100,000 areas, --days 3660 --svg --html", {"--days", "3660", "--svg", root + "/c.svg", "--html", root + "/c.html"}},
      {"stats: 100,000 areas, 0001-01-01..9999-12-31 --svg", {"--since", "0001-01-01", "--until", "9999-12-31", "--svg", root + "/d.svg"}},
  };
  for (const auto& row : stats) {
    std::vector<std::string> argv{PELNA_STATS_BINARY, "--db", history};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const Cost c = measure(argv, root, root + "/err");
    std::string shown = c.status == 0 ? "done" : "exit " + std::to_string(c.status);
    if (!c.err.empty()) shown += ": " + c.err.substr(0, c.err.find('\n'));
    std::printf("%-50s %9.1f %8.2f %8.2f  %s\n", row.name, c.peakMiB, c.cpu, c.wall, shown.c_str());
    std::fflush(stdout);
  }
  fs::remove_all(root);
  return 0;
}
