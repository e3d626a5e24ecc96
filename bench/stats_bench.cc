// pelna-stats over a year of a node's history: 48 passes a day of 100 areas each (17,520
// passes, 1,752,000 area rows, built here through the history library's schema) and the
// traffic tables of the same year (5 links, 2,000 posters, 8 origin nets), timed as a whole
// process for the default table, --by week, --svg, --by link, --posters, --nets and the
// whole year's --by week, --by link and --posters. Prints the database's size, each case's
// minimum and median, and the largest resident size.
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

constexpr int kDays = 365, kPassesADay = 48, kAreas = 100, kLinks = 5, kPosters = 2000, kNets = 8;
// The posters that write into an area on a day.
constexpr int kPostersADay = 20;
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
  pelna::history::noteAreasSeen(db, 1, db.lastInsertId());

  // The traffic tables: each area's day over its links, its posters and its origin nets.
  pelna::history::Statement name(db, "INSERT INTO area_name (id, kind, tag) VALUES (?1, ?2, ?3)");
  // Ids 1 to kAreas for the areas as they start, kAreas + 1 + k for those that take the
  // place of area k half way.
  for (int k = 0; k < 2 * kAreas; ++k) {
    if (k >= kAreas && k - kAreas < 45) continue;
    name.bind(1, k + 1).bindText(2, k == 0 ? "netmail" : "echo");
    name.bindBlob(3, k == 0 ? std::string("NETMAIL") : "BENCH.AREA." + std::to_string(k < kAreas ? k : k - kAreas + 100));
    name.run();
    name.reset();
  }
  pelna::history::Statement poster(db, "INSERT INTO poster (id, name) VALUES (?1, ?2)");
  for (int p = 0; p < kPosters; ++p) {
    poster.bind(1, p + 1).bindBlob(2, "Poster Number " + std::to_string(p));
    poster.run();
    poster.reset();
  }
  pelna::history::Statement link(db,
      "INSERT INTO day_link (day, area_id, zone, net, node, point, messages, bytes, dupes) "
      "VALUES (?1, ?2, 2, 5020, ?3, 0, ?4, ?5, ?6)");
  pelna::history::Statement posted(db,
      "INSERT INTO day_poster (day, area_id, poster_id, messages) VALUES (?1, ?2, ?3, ?4)");
  pelna::history::Statement origin(db,
      "INSERT INTO day_origin (day, area_id, zone, net, messages) VALUES (?1, ?2, 2, ?3, ?4)");
  const std::int64_t firstUtcDay = kFirstDay / 86400;
  for (int day = 0; day < kDays; ++day) {
    for (int k = 0; k < kAreas; ++k) {
      const bool stopped = k >= 45 && day > kDays / 2;
      const int id = stopped ? kAreas + k + 1 : k + 1;
      for (int l = 0; l < kLinks; ++l) {
        seed = seed * 1103515245 + 12345;
        const std::int64_t messages = (seed >> 16) % 20 + 1;
        link.bind(1, firstUtcDay + day).bind(2, id).bind(3, 100 + l).bind(4, messages);
        link.bind(5, messages * 1500).bind(6, (seed >> 8) % 3).run();
        link.reset();
      }
      for (int p = 0; p < kPostersADay; ++p) {
        seed = seed * 1103515245 + 12345;
        posted.bind(1, firstUtcDay + day).bind(2, id).bind(3, (k * 37 + day * 11 + p * 101) % kPosters + 1);
        posted.bind(4, (seed >> 16) % 5 + 1).run();
        posted.reset();
      }
      for (int n = 0; n < 3; ++n) {
        origin.bind(1, firstUtcDay + day).bind(2, id).bind(3, 5020 + (k + n) % kNets).bind(4, n + 1).run();
        origin.reset();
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
      {"--by link (30 days)", {"--by", "link"}},
      {"--posters (30 days)", {"--posters"}},
      {"--nets (30 days)", {"--nets"}},
      {"--by week --days 365", {"--by", "week", "--days", "365"}},
      {"--by link --days 365", {"--by", "link", "--days", "365"}},
      {"--posters --days 365", {"--posters", "--days", "365"}},
      {"--posters --svg (365)", {"--posters", "--days", "365", "--svg", svg}},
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
