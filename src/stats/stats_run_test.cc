/*
 * Runs the whole program path, from argument strings to exit status, against a history fixture.
 * runOn parses the arguments, builds a context with a fixed clock and string streams, and returns
 * what came out. The history is a real SQLite file in a temporary directory, while the other files
 * are in memory or, for comparison, on the real file system.
 */
#include "stats/stats_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "platform/platform_posix.h"
#include "stats/instant_clock.h"
#include "testing/history_fixture.h"
#include "testing/memory_platform.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

// Noon UTC: 20811 whole days and 43200 seconds.
constexpr std::int64_t kNow = 1798113600;  // a day after the fixture's last pass

// The status starts at -1, which is none of the program's exit statuses.
struct StatsOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The zone is fixed to UTC because the range ends on the local day of `now`, which would otherwise
// vary with the machine.
StatsOutcome runOn(FileSystem& files, const std::vector<std::string>& args) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::ostringstream out, err;
  const ParsedArguments parsed = parseStatsArguments(args, out, err);
  // The parser answers with a status instead of options when there is nothing to run; that status
  // and its texts are passed on as the outcome.
  if (const int* status = std::get_if<int>(&parsed)) return {*status, out.str(), err.str()};
  InstantClock clock(kNow);
  // No environment value and a settings path that does not exist leave --db as the one source of
  // the history's name.
  StatsContext context{nullptr, "/nonexistent/after-mail.conf", kNow, Terminal::ascii, files, clock, out, err};
  const int status = runStats(std::get<StatsOptions>(parsed), context);
  return {status, out.str(), err.str()};
}

// The outputs go through the platform's files: on the in-memory one, nothing reaches the
// disk but the history SQLite reads.
TEST(StatsRun, OutputsGoThroughThePlatformsFiles) {
  testing::TempDir dir;
  const std::string db = dir.at("history.sqlite");
  testing::writeHistoryFixture(db);
  testing::FakePlatform fake;
  fake.files.directories.insert("/OUT");
  fake.files.put("/etc/areas.lst", "FIDOTEST.DAILY\r\nNO.SUCH.AREA\r\n");
  fake.files.specialEntries["/spool/fifo.sqlite"] = EntryKind::fifo;
  fake.files.directories.insert("/SPOOL/DIR.SQLITE");
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::vector<std::string> written;  // files of /out the run leaves, with their first bytes
  } rows[] = {
      {"a chart and a page", {"--db", db, "--svg", "/out/chart.svg", "--html", "/out/page.html"}, 0, "",
       {"/out/chart.svg:<?xml", "/out/page.html:<!DOCTYPE html>"}},
      {"a chart into a missing directory", {"--db", db, "--svg", "/gone/chart.svg"}, 1,
       "pelna-stats: cannot write /gone/chart.svg\n", {}},
      {"a chart over a directory", {"--db", db, "--svg", "/out"}, 1, "pelna-stats: cannot write /out\n", {}},
      {"a FIFO for the history", {"--db", "/spool/fifo.sqlite"}, 1,
       "pelna-stats: /spool/fifo.sqlite: not a regular file but a FIFO\n", {}},
      {"a directory for the history", {"--db", "/spool/dir.sqlite"}, 1,
       "pelna-stats: /spool/dir.sqlite: not a regular file but a directory\n", {}},
      {"the list of areas", {"--db", db, "--areas", "/etc/areas.lst", "--csv"}, 0, "", {}},
      {"a missing list of areas", {"--db", db, "--areas", "/etc/none.lst"}, 1,
       "pelna-stats: cannot read the list of areas /etc/none.lst\n", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one set of files, so the outputs of the row before are removed; otherwise a
    // failing row would seem to have written them.
    for (const char* name : {"/out/chart.svg", "/out/page.html"}) fake.files.files.erase(name);
    const StatsOutcome r = runOn(fake.files, row.args);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.err, row.err);
    std::size_t written = 0;
    // rfind with position 0 matches only at the start, so this adds 1 for each file below /out/.
    for (const auto& entry : fake.files.files) written += entry.first.rfind("/out/", 0) == 0;
    EXPECT_EQ(written, row.written.size());
    for (const std::string& want : row.written) {
      // Split at the first colon: "/out/chart.svg:<?xml" gives the name /out/chart.svg and the
      // opening bytes <?xml.
      const std::string name = want.substr(0, want.find(':')), head = want.substr(want.find(':') + 1);
      ASSERT_TRUE(fake.files.has(name)) << name;
      EXPECT_EQ(fake.files.get(name).substr(0, head.size()), head);
    }
  }
  // The silent area of the list, from the list on the in-memory files.
  const StatsOutcome silent = runOn(fake.files, {"--db", db, "--areas", "/etc/areas.lst", "--csv"});
  EXPECT_NE(silent.out.find("NO.SUCH.AREA"), std::string::npos) << silent.out;
  // The list names this area too, but it has mail in the range, so it must not be reported as
  // silent.
  EXPECT_EQ(silent.out.find("FIDOTEST.DAILY"), std::string::npos) << silent.out;
}

// The same run on the real files and on the in-memory ones writes the same bytes.
TEST(StatsRun, TheRealAndTheInMemoryFilesGetTheSameChart) {
  testing::TempDir dir;
  const std::string db = dir.at("history.sqlite");
  testing::writeHistoryFixture(db);
  testing::FakePlatform fake;
  fake.files.directories.insert("/OUT");
  ASSERT_EQ(runOn(fake.files, {"--db", db, "--svg", "/out/chart.svg"}).status, 0);
  PosixFileSystem real;
  // Longer on purpose: if the file were overwritten without being cut, the old tail would remain
  // and the comparison below would fail.
  dir.write("chart.svg", "an older, longer chart that the new one replaces whole");
  ASSERT_EQ(runOn(real, {"--db", db, "--svg", dir.at("chart.svg")}).status, 0);
  EXPECT_EQ(dir.read("chart.svg"), fake.files.get("/out/chart.svg"));
}

}  // namespace
}  // namespace pelna
