/*
 * Runs whole passes over in-memory files, clock and console, and checks what they leave in a real
 * SQLite file kept in a temporary directory. Each mail directory object keeps its files between
 * passes, while the clock and the console start afresh at every pass. The command hook plays the
 * listing commands and moves the clock on halfway, so that a pass has separate start and end
 * times. Other tests take the exit status and the counts line of passes with faults, and the
 * parsing of the wait setting.
 */
#include "run/pass_history.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "history/recorder.h"
#include "history/sqlite.h"
#include "testing/memory_platform.h"
#include "run/run.h"
#include "run/traps.h"
#include "testing/dos_commands.h"
#include "testing/history_fixture.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::packedMessage;
using testing::packet;

// One mail directory on the fakes: its files stay from one pass to the next.
struct FakeMailDirectory {
  testing::FakePlatform fake;
  std::int64_t endsAt = 0;  // the clock's reading once the packets are listed
  FakeMailDirectory() {
    fake.files.put("PELNA.CFG", testing::configText({.user = testing::kHistoryUser, .unpack = "unpack"}));
    fake.files.directories.insert("NETMAIL");
    fake.commands.onRun = [this](const std::string& line) {
      testing::actOutDosCommand(fake.files, line);
      // Matches "DIR *.PKT >PELNA.TMP" but neither the unpack line, which holds "*.* >NUL", nor
      // the listing of *.MSG files. The clock therefore jumps once in a pass, after its start has
      // had time to be read.
      if (line.find("*.PKT >") != std::string::npos) {
        fake.clock.utc = endsAt;
        fake.clock.reading = testing::utcReading(endsAt);
      }
    };
  }
  // Plays one pass from `started` to `ended` and returns its exit status. `endsAt` has to be set
  // before the run, because the command hook reads it in the middle. Clearing the console makes
  // `shown` and `logged` hold this pass alone; the files are left as the pass before left them.
  int pass(const HistorySetting& history, std::int64_t started, std::int64_t ended, const std::string& counts = "") {
    fake.clock.utc = started;
    fake.clock.reading = testing::utcReading(started);
    endsAt = ended;
    fake.console.shown.clear();
    fake.console.logged.clear();
    return runPelna(fake.platform, history, counts);
  }
};

TEST(PassHistory, TheFixturesPassesAreRecordedRowForRow) {
  testing::TempDir dir;
  std::map<std::string, std::unique_ptr<FakeMailDirectory>> mailDirs;
  const std::vector<testing::FixturePass>& passes = testing::historyFixturePasses();
  const std::vector<history::PassEntry> want = testing::historyFixtureEntries();
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const testing::FixturePass& pass = passes[i];
    SCOPED_TRACE("pass " + std::to_string(i) + " in " + pass.mailDir);
    // Passes that name the same mail directory share one object, so reports stored by an earlier
    // pass are still there when a later one picks its message number.
    auto& mailDir = mailDirs[pass.mailDir];
    if (!mailDir) mailDir = std::make_unique<FakeMailDirectory>();
    for (std::size_t p = 0; p < pass.packets.size(); ++p) {
      mailDir->fake.files.put("P" + std::to_string(p) + ".PKT", testing::fixturePacket(pass, p));
    }
    // Without its netmail directory the pass cannot store a report. The directory is put back
    // right after the run, since a later pass may use the same object.
    if (pass.reportUnwritable) mailDir->fake.files.directories.erase("NETMAIL");
    const int status = mailDir->pass({dir.at("h.sqlite"), pass.mailDir, std::chrono::milliseconds(0)}, pass.started,
                                     pass.ended);
    mailDir->fake.files.directories.insert("NETMAIL");
    EXPECT_EQ(status, want[i].exitStatus);
    // The status alone would not show a failed recording in a pass that ended worse: status 1
    // outweighs 4. The log line does, so its absence is checked for every pass.
    EXPECT_EQ(mailDir->fake.console.logged.find("history"), std::string::npos) << mailDir->fake.console.logged;
    if (i == 1) {  // two tags that the table cuts to the same 13 characters
      const std::string& shown = mailDir->fake.console.shown;
      EXPECT_NE(shown.find("LINUX.DEVELOP- 2 "), std::string::npos) << shown;
      EXPECT_NE(shown.find("LINUX.DEVELOP- 1 "), std::string::npos) << shown;
    }
  }
  const std::vector<history::PassEntry> got = history::readPasses(dir.at("h.sqlite"));
  // An assertion that stops the test, because the loop below indexes `got` by the positions of
  // `want`.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i));
    EXPECT_EQ(got[i], want[i]);
  }
  // The screen table cut both tags to LINUX.DEVELOP, 13 characters; the database must hold them
  // whole, or the two areas could not be told apart.
  EXPECT_EQ(got[1].areas.at(1).tag, "LINUX.DEVELOPMENT.A");
  EXPECT_EQ(got[1].areas.at(3).tag, "LINUX.DEVELOPMENT.B");
}

TEST(PassHistory, TheFixtureWrittenDirectlyReadsBackTheSame) {
  testing::TempDir dir;
  // Both this test and the one above compare with the same expected entries, so a database written
  // by the fixture and one written by real passes are held to the same content.
  testing::writeHistoryFixture(dir.at("h.sqlite"));
  EXPECT_EQ(history::readPasses(dir.at("h.sqlite")), testing::historyFixtureEntries());
}

TEST(PassHistory, TheOverflowRowKeepsTheTagItHeld) {
  testing::TempDir dir;
  FakeMailDirectory mailDir;
  std::vector<std::string> messages;
  // One message for each of A1 to A1002. Row 0 comes before A1, so A999 sits in row 999 and A1000
  // takes row 1000, the last. A1001 and A1002 get no row and add nothing: the pass counts 1000
  // messages, and the one for Jane Doe is the one in A1000.
  for (int area = 1; area <= 1002; ++area) {
    messages.push_back(packedMessage(area == 1000 ? "Jane Doe" : "All", "AREA:A" + std::to_string(area) + "\rhi\r"));
  }
  mailDir.fake.files.put("A.PKT", packet(messages));
  ASSERT_EQ(mailDir.pass({dir.at("h.sqlite"), "/m", std::chrono::milliseconds(0)}, 100, 101), 0);
  const auto passes = history::readPasses(dir.at("h.sqlite"));
  ASSERT_EQ(passes.size(), 1u);
  const auto& areas = passes[0].areas;
  ASSERT_EQ(areas.size(), 1001u);
  EXPECT_EQ(areas[999], (history::AreaEntry{999, history::AreaKind::echo, "A999", 1, 0}));
  EXPECT_EQ(areas[1000], (history::AreaEntry{1000, history::AreaKind::overflow, "A1000", 1, 1}));
  EXPECT_EQ(passes[0].messages, 1000);
  EXPECT_EQ(passes[0].forYou, 1);
}

TEST(PassHistory, AHistoryThatCannotBeWrittenGivesOneLineAndStatusFourUnlessWorse) {
  const struct {
    const char* name;
    std::string unpack;  // the unpack command; "fail" ends with 1
    bool trap;  // the netmail directory missing: the report cannot be written
    int withoutHistory;
    int want;
  } cases[] = {
      {"done", "unpack", false, kExitDone, kExitHistoryNotRecorded},
      {"unpack failed", "fail", false, kExitSomeMailUncounted, kExitSomeMailUncounted},
      {"trap", "unpack", true, kExitFailed, kExitFailed},
  };
  testing::TempDir dir;
  // SQLite creates a missing database file but not a missing directory above it, so opening this
  // path fails on any machine.
  const std::string database = dir.at("missing/h.sqlite");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown[2], files[2];
    // Each case is played twice on a new mail directory, first without a history and then with the
    // one that cannot be opened. Screen and files must come out equal: the failure may show in the
    // log and the status alone.
    for (int withHistory = 0; withHistory < 2; ++withHistory) {
      FakeMailDirectory mailDir;
      mailDir.fake.files.put("PELNA.CFG", testing::configText({.unpack = c.unpack}));
      mailDir.fake.commands.statusOf = [](const std::string& line) { return line.rfind("fail", 0) == 0 ? 1 : 0; };
      mailDir.fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "AREA:ONE\rhi\r")}));
      if (c.trap) mailDir.fake.files.directories.erase("NETMAIL");
      const int status =
          mailDir.pass({withHistory ? database : "", "/m", std::chrono::milliseconds(0)}, 100, 101);
      EXPECT_EQ(status, withHistory ? c.want : c.withoutHistory);
      const std::string notRecorded =
          "pelna: history not recorded: " + database + ": unable to open database file\n";
      const std::string& logged = mailDir.fake.console.logged;
      EXPECT_EQ(logged.find(notRecorded) != std::string::npos, withHistory == 1) << logged;
      if (withHistory) {
        // The line comes last, after whatever the pass itself logged, because the recording
        // follows the pass's own ending.
        EXPECT_EQ(logged.substr(logged.size() - notRecorded.size()), notRecorded);
      }
      shown[withHistory] = mailDir.fake.console.shown;
      for (const auto& [name, bytes] : mailDir.fake.files.files) files[withHistory] += name + "\n" + bytes + "\n";
    }
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(files[1], files[0]);
  }
}

TEST(PassHistory, TheCountsLineForAScriptTakesNoTagsBytes) {
  // A tag holding a line end and the report's rule: the table's lines cannot be parsed, the
  // counts line can.
  const struct {
    const char* name;
    std::vector<std::string> packets;
    bool trap;  // the netmail directory missing: the report cannot be written
    std::string want;
  } cases[] = {
      {"a tag with a line end",
       {packet({packedMessage("All", "AREA:ONE\n-----+\rhi\r"), packedMessage("All", "AREA:ONE\n-----+\rhi\r"),
                packedMessage("Jane Doe", "hi\r"), packedMessage("All", "AREA:TWO\rhi\r")})},
       false,
       "packets 1 messages 4 areas 3 report 2.msg\n"},
      {"no packets", {}, false, "packets 0 messages 0 areas 0 report \n"},
      {"no report", {packet({packedMessage("All", "AREA:ONE\rhi\r")})}, true, "packets 1 messages 0 areas 0 report \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMailDirectory mailDir;
    for (std::size_t i = 0; i < c.packets.size(); ++i) mailDir.fake.files.put("P" + std::to_string(i) + ".PKT", c.packets[i]);
    if (c.trap) mailDir.fake.files.directories.erase("NETMAIL");
    // Longer than any expected line, so a write that did not cut the old file off would leave a
    // tail behind and fail the comparison.
    mailDir.fake.files.put("counts", "an older pass's counts, longer than this one's\n");
    mailDir.pass({}, 100, 101, "counts");
    EXPECT_EQ(mailDir.fake.files.files["counts"], c.want);
  }
  // A file that cannot be written is said, and changes nothing else.
  FakeMailDirectory mailDir;
  // The counts file is a by-product: failing to write it leaves the status at done.
  EXPECT_EQ(mailDir.pass({}, 100, 101, "/nonexistent/counts"), kExitDone);
  EXPECT_EQ(mailDir.fake.console.logged, "pelna: the counts cannot be written into /nonexistent/counts (PELNA_COUNTS)\n");
}

TEST(PassHistory, HistoryWaitSetting) {
  const struct {
    const char* setting;
    std::optional<std::chrono::milliseconds> want;
  } cases[] = {
      {nullptr, history::kDefaultBusyWait}, {"", history::kDefaultBusyWait}, {"0", std::chrono::seconds(0)},
      {"30", std::chrono::seconds(30)},     {"-1", std::nullopt},            {"1.5", std::nullopt},
      {"9999999", std::nullopt},
  };
  // Null and the empty text both mean the default, and "0" is a valid wait. No value comes back
  // for a sign, a fraction or a number that is too large, so the caller can tell a bad setting
  // from a wait of zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
    EXPECT_EQ(historyWait(c.setting), c.want);
  }
}

}  // namespace
}  // namespace pelna
