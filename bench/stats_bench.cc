// pelna-stats over a year of history: 48 passes a day of 50 areas each (17,520 passes,
// 876,000 area rows, built here through the history library's schema), timed as a whole
// process for the default table, --by week, --svg and the whole year's --by week. Prints
// the database's size, each case's minimum and median, and the largest resident size.
//
//   pelna_stats_bench [DATABASE [ROUNDS]]   (a temporary file, 15 rounds)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "history/schema.h"
#include "history/sqlite.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDays = 365, kPassesADay = 48, kAreas = 50;
constexpr std::int64_t kFirstDay = 1766966400;  // 2025-12-29 00:00 UTC
constexpr std::int64_t kNow = kFirstDay + std::int64_t{kDays} * 86400 - 3600;

// A year of passes over two mail directories; area k gets 0 to k % 10 + 1 messages a
// pass, at most one of them for the user, and five areas stop half way for five new ones.
void buildHistory(const std::string& path) {
  pelna::history::Database db(path, pelna::history::OpenFor::writing);
  db.execute("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF");
  pelna::history::Transaction transaction(db);
  pelna::history::prepareForWriting(db);
  pelna::history::Statement pass(db,
      "INSERT INTO pass (started, ended, mail_dir, packets, messages, netmail, for_you, report, exit_status, version) "
      "VALUES (?1, ?1 + 20, ?2, 3, 0, 0, 0, '2.msg', 0, '1.2')");
  pelna::history::Statement area(db,
      "INSERT INTO area (pass_id, row, kind, tag, received, for_you) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  unsigned seed = 1;
  for (int day = 0; day < kDays; ++day) {
    for (int p = 0; p < kPassesADay; ++p) {
      pass.bind(1, kFirstDay + std::int64_t{day} * 86400 + p * 1800).bindText(2, p % 2 ? "/var/spool/ftn/a" : "/var/spool/ftn/b");
      pass.run();
      pass.reset();
      const std::int64_t id = db.lastInsertId();
      for (int k = 0; k < kAreas; ++k) {
        seed = seed * 1103515245 + 12345;
        const bool stopped = k >= 45 && day > kDays / 2;
        const std::string tag = k == 0 ? "NETMAIL" : "BENCH.AREA." + std::to_string(stopped ? k + 100 : k);
        area.bind(1, id).bind(2, k).bindText(3, k == 0 ? "netmail" : "echo").bindBlob(4, tag);
        const std::int64_t received = (seed >> 16) % (k % 10 + 2);
        area.bind(5, received).bind(6, received > 0 ? (seed >> 8) % 2 : 0);
        area.run();
        area.reset();
      }
    }
  }
  transaction.commit();
}

struct Timing {
  double seconds;
  long maxResidentKiB;
};

Timing runOnce(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    std::_Exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "pelna_stats_bench: %s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return {seconds, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = fs::temp_directory_path() / ("pelna-stats-bench." + std::to_string(::getpid()));
  const bool ownFile = argc < 2 || argv[1][0] == '\0';
  const std::string database = ownFile ? (dir / "history.sqlite").string() : argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  if (ownFile) fs::create_directories(dir);
  if (!fs::exists(database)) {
    const auto start = Clock::now();
    buildHistory(database);
    std::printf("built %d passes, %d area rows in %.1f s\n", kDays * kPassesADay, kDays * kPassesADay * kAreas,
                std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::printf("database: %s, %.1f MiB\n", database.c_str(), static_cast<double>(fs::file_size(database)) / 1048576.0);

  ::setenv("TZ", "UTC", 1);
  ::setenv("PELNA_STATS_NOW", std::to_string(kNow).c_str(), 1);
  const std::string svg = (ownFile ? dir : fs::temp_directory_path()).string() + "/bench-chart.svg";
  const struct {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"default table (30 days)", {}},
      {"--by week (30 days)", {"--by", "week"}},
      {"--svg (30 days)", {"--svg", svg}},
      {"--by week --days 365", {"--by", "week", "--days", "365"}},
  };
  std::printf("%-26s %9s %9s %12s\n", "pelna-stats", "min ms", "median ms", "max RSS KiB");
  for (const auto& c : cases) {
    std::vector<std::string> argv2{PELNA_STATS_BINARY, "--db", database};
    argv2.insert(argv2.end(), c.args.begin(), c.args.end());
    std::vector<double> times;
    long rss = 0;
    for (int r = 0; r < rounds; ++r) {
      const Timing t = runOnce(argv2);
      times.push_back(t.seconds * 1000);
      rss = std::max(rss, t.maxResidentKiB);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-26s %9.1f %9.1f %12ld\n", c.name, times.front(), times[times.size() / 2], rss);
  }
  if (ownFile) fs::remove_all(dir);
  return 0;
}
