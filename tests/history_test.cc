// The history of the real pelna: a pass recorded in the file PELNA_HISTORY names, and every
// way that file can fail to take it, where the run stays what it is without a history.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "history/recorder.h"
#include "history/schema.h"
#include "history/sqlite.h"
#include "testing/history_fixture.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::packedMessage;
using testing::packet;
using testing::ProgramResult;
using testing::rowsOf;
using testing::running;
using testing::TempDir;

// The report's date and time field, the one part of it the clock fills.
constexpr std::size_t kDateField = 144, kDateFieldSize = 20;

// A mail directory holding two packets of known counts, pelna's own interpreter as COMSPEC.
struct HistoryMailDir {
  // Must stay declared before root: members are initialised in declaration order, and root is
  // computed from this one.
  TempDir t;
  std::string root = t.at("mail");
  HistoryMailDir() {
    t.mkdir("mail");
    t.mkdir("mail/netmail");
    t.write("mail/PELNA.CFG", testing::configText({.netmail = "netmail/", .inbound = "inbound/", .unpack = "true"}));
    t.mkdir("mail/inbound");
    // Three messages: one in area A, one in area B, and one without an AREA line, which counts as
    // netmail. Two are addressed to Jane Doe. With the single message of b.pkt this gives the
    // totals the tests expect: 2 packets, 4 messages, 1 netmail, 2 for you.
    t.write("mail/a.pkt", packet({packedMessage("Jane Doe", "AREA:LINUX.DEVELOPMENT.A\rhi\r"),
                                  packedMessage("All", "AREA:LINUX.DEVELOPMENT.B\rhi\r"),
                                  packedMessage("Jane Doe", "hello\r")}));
    t.write("mail/b.pkt", packet({packedMessage("All", "AREA:LINUX.DEVELOPMENT.A\rhi\r")}));
  }
  // Runs pelna in the mail directory. The two empty settings come first in the list and the
  // caller's env after them, so a test names only what it changes. The argv given here is a
  // prefix: the binary goes last, which lets a wrapper such as unshare or sh start it.
  ProgramResult run(const std::vector<std::string>& env, const std::vector<std::string>& argv = {}) const {
    std::vector<std::string> all = {"COMSPEC=", "PELNA_HISTORY="};
    all.insert(all.end(), env.begin(), env.end());
    std::vector<std::string> program = argv;
    program.push_back(testing::pelnaBinary());
    return testing::runProgram(program, root, all);
  }
  // The report with its date field blanked, and the mail directory's entries.
  std::string report() const {
    std::string bytes = t.read("mail/netmail/2.msg");
    // Overwrites bytes 144 to 163 with '#', so that reports written at different times compare
    // equal. A report of 164 bytes or fewer is returned as it is.
    if (bytes.size() > kDateField + kDateFieldSize) bytes.replace(kDateField, kDateFieldSize, kDateFieldSize, '#');
    return bytes;
  }
  std::vector<std::string> entries() const { return t.list("mail"); }
};

// What the run shows and leaves without a history.
struct Outcome {
  ProgramResult result;
  std::string report;
  std::vector<std::string> entries;
};

// The baseline for the other tests, taken in a temporary directory of its own. The braces matter:
// a braced list is evaluated from left to right, so the run is over before the report and the
// entries are read.
Outcome runWithoutHistory() {
  HistoryMailDir mail;
  return {mail.run({}), mail.report(), mail.entries()};
}

// A history holding one pass already.
void seedHistory(const std::string& path) {
  // The times are 1, the first second after the epoch, and the directory is not a test's own, so
  // this pass is easily told from one pelna records and comes before it.
  history::PassEntry pass;
  pass.started = pass.ended = 1;
  pass.mailDir = "/elsewhere";
  pass.version = "1.1";
  history::recordPass(path, pass);
}

// The argv prefix that runs a program in private mount namespaces, or nothing when none can
// be had here.
std::vector<std::string> privateMounts() {
  // Plain unshare -m needs privileges; -r first maps the user to root in a new user namespace.
  // Each form is probed with a real tmpfs mount, because getting a namespace does not prove that
  // mounting in it is allowed. The probe's mount goes away with its namespace.
  for (std::vector<std::string> argv : {std::vector<std::string>{"unshare", "-m"}, {"unshare", "-r", "-m"}}) {
    std::vector<std::string> probe = argv;
    probe.insert(probe.end(), {"sh", "-c", "mount -t tmpfs tmpfs /mnt"});
    if (testing::runProgram(probe, "/").status == 0) return argv;
  }
  // An empty prefix means no namespace; callers must test for it, since running with it would
  // mount in the namespace of the test itself.
  return {};
}

TEST(PelnaHistory, APassIsRecordedAndTheRunIsAsWithout) {
  const Outcome without = runWithoutHistory();
  ASSERT_EQ(without.result.status, 0) << without.result.err;
  HistoryMailDir mail;
  // The database lies beside the mail directory, not in it, so the entries can be compared with
  // those of a run without a history.
  const std::string database = mail.t.at("h.sqlite");
  const auto before = std::chrono::system_clock::now();
  const ProgramResult with = mail.run({"PELNA_HISTORY=" + database});
  EXPECT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, without.result.out);
  EXPECT_EQ(with.err, without.result.err);
  EXPECT_EQ(mail.report(), without.report);
  EXPECT_EQ(mail.entries(), without.entries);
  const auto passes = history::readPasses(database);
  ASSERT_EQ(passes.size(), 1u);
  const history::PassEntry& pass = passes[0];
  // The cast cuts off the fraction, so a pass started in the same second as this reading still
  // satisfies the lower bound. The upper bound leaves the run 60 seconds.
  const auto started = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
  EXPECT_GE(pass.started, started);
  EXPECT_LE(pass.started, pass.ended);
  EXPECT_LE(pass.ended, started + 60);
  // The recorded directory is the resolved one, so the expected path has its symbolic links
  // resolved too.
  EXPECT_EQ(pass.mailDir, std::filesystem::canonical(mail.root).string());
  EXPECT_EQ(pass.packets, 2);
  EXPECT_EQ(pass.messages, 4);
  EXPECT_EQ(pass.netmail, 1);
  EXPECT_EQ(pass.forYou, 2);
  EXPECT_EQ(pass.report, "2.msg");
  EXPECT_EQ(pass.version, std::string(kVersion));
  // The last two numbers are the messages and those for you. They add up to the totals of the
  // pass: 1 + 2 + 1 = 4 and 1 + 1 + 0 = 2.
  const std::vector<history::AreaEntry> areas = {{0, history::AreaKind::netmail, "NETMAIL", 1, 1},
                                                 {1, history::AreaKind::echo, "LINUX.DEVELOPMENT.A", 2, 1},
                                                 {2, history::AreaKind::echo, "LINUX.DEVELOPMENT.B", 1, 0}};
  EXPECT_EQ(pass.areas, areas);
  EXPECT_TRUE(mail.t.exists("mail/netmail/2.msg"));
  EXPECT_FALSE(mail.t.exists("mail/h.sqlite-journal"));
}

// pelna-stats over `db` for the three days up to 2026-12-22 12:00, in UTC.
ProgramResult statsOver(const std::string& db, const std::string& cwd) {
  // The fixed time and zone keep the three-day window the same whatever day the test runs on, so
  // the dated rows of the version 1 file stay inside it.
  return testing::runProgram({PELNA_STATS_BINARY, "--db", db, "--days", "3"}, cwd,
                             {"TZ=UTC", "PELNA_STATS_NOW=1797940800", "LC_ALL=C.UTF-8", "PELNA_HISTORY="});
}

TEST(PelnaHistory, AVersion1FileIsMovedForwardByTheNextPassAndReadsBeforeAndAfter) {
  HistoryMailDir mail;
  const std::string database = mail.t.at("h.sqlite");
  testing::writeVersion1History(database);
  const ProgramResult before = statsOver(database, mail.t.path());
  ASSERT_EQ(before.status, 0) << before.err;
  EXPECT_NE(before.out.find("FIDO.ES"), std::string::npos) << before.out;

  // Three hours west of UTC: the traffic goes on the day of the pass's start there.
  const ProgramResult with = mail.run({"PELNA_HISTORY=" + database, "PELNA_HISTORY_DUPE_DAYS=7", "TZ=ART3"});
  ASSERT_EQ(with.status, 0) << with.err;
  const auto passes = history::readPasses(database);
  // Two passes come from the version 1 file and the third is the one just run; the move to version
  // 2 must keep the old ones with their areas.
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[0].areas.size(), 2u);
  EXPECT_EQ(passes[2].messages, 4);
  EXPECT_EQ(rowsOf(database, "PRAGMA user_version"), std::vector<std::string>{"2"});
  // The test packets' headers are 'H' bytes: a type 2 header of 18504:18504/18504.
  const std::string day = std::to_string((passes[2].started - 3 * 3600) / 86400);
  // The day is counted from the epoch after taking off three hours, so a pass started at 01:00 UTC
  // belongs to the day before. Bytes are those of the message text: the AREA line with its return
  // is 25 and "hi" with its return 3, so 28 for one message and 56 for two; "hello" with its
  // return is 6. The query has no filter on the day, so it also shows that the older passes gain
  // no rows here.
  EXPECT_EQ(rowsOf(database,
                   "SELECT day, kind, CAST(tag AS TEXT), zone || ':' || net || '/' || node || '.' || point, messages, "
                   "bytes, dupes FROM day_link JOIN area_name ON area_name.id = area_id ORDER BY kind, tag"),
            (std::vector<std::string>{day + " | echo | LINUX.DEVELOPMENT.A | 18504:18504/18504.0 | 2 | 56 | 0",
                                      day + " | echo | LINUX.DEVELOPMENT.B | 18504:18504/18504.0 | 1 | 28 | 0",
                                      day + " | netmail | NETMAIL | 18504:18504/18504.0 | 1 | 6 | 0"}));
  // Every test message has the same sender, so the four messages, netmail included, must add up
  // under one poster.
  EXPECT_EQ(rowsOf(database, "SELECT CAST(name AS TEXT), sum(messages) FROM day_poster JOIN poster ON id = poster_id "
                             "GROUP BY name"),
            std::vector<std::string>{"Sender | 4"});

  // The same question as before the move: the area known from version 1 must still be found in the
  // moved file.
  const ProgramResult after = statsOver(database, mail.t.path());
  ASSERT_EQ(after.status, 0) << after.err;
  EXPECT_NE(after.out.find("FIDO.ES"), std::string::npos) << after.out;
}

TEST(PelnaHistory, ADupeWindowThatIsNoWholeNumberOfDaysTouchesNothing) {
  HistoryMailDir mail;
  const auto before = mail.t.list();
  // Zero is the nearest value below the accepted range of 1 to 3660. The exit status is 2, as for
  // the other malformed setting, and no database may appear beside the mail directory.
  const ProgramResult r = mail.run({"PELNA_HISTORY=" + mail.t.at("h.sqlite"), "PELNA_HISTORY_DUPE_DAYS=0"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "pelna: PELNA_HISTORY_DUPE_DAYS must be a whole number of days from 1 to 3660, not '0'\n");
  EXPECT_EQ(mail.t.list(), before);
}

TEST(PelnaHistory, WithoutAHistoryNothingNewIsWritten) {
  HistoryMailDir mail;
  const auto before = mail.t.list();
  EXPECT_EQ(mail.run({}).status, 0);
  EXPECT_EQ(mail.t.list(), before);
  // The packets are gone because the run has consumed them, and pelna.lck is the one name it adds.
  // The unchanged listing above therefore concerns what lies beside the mail directory.
  EXPECT_EQ(mail.entries(), (std::vector<std::string>{"PELNA.CFG", "inbound", "netmail", "pelna.lck"}));
}

TEST(PelnaHistory, AWaitThatIsNoWholeNumberOfSecondsTouchesNothing) {
  HistoryMailDir mail;
  // Taken while both packets are still there and no lock file is, so a run that did any work
  // before checking the setting would change the list.
  const auto before = mail.entries();
  const ProgramResult result = mail.run({"PELNA_HISTORY=" + mail.t.at("h.sqlite"), "PELNA_HISTORY_WAIT=5s"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "pelna: PELNA_HISTORY_WAIT must be a whole number of seconds, not '5s'\n");
  EXPECT_EQ(mail.entries(), before);
  EXPECT_FALSE(mail.t.exists("h.sqlite"));
}

TEST(PelnaHistory, AHistoryThatCannotTakeThePassLeavesTheRunAsWithoutAndEndsWithFour) {
  const Outcome without = runWithoutHistory();
  ASSERT_EQ(without.result.status, 0) << without.result.err;
  const std::vector<std::string> mounts = privateMounts();
  // The first four cases need only files. The last two need mounts: a read-only mount stops root
  // as well, which file permissions would not, and a 64k tmpfs filled by dd leaves no room for the
  // pass. The dd is meant to fail for lack of space, so the script ends it with true to go on.
  const struct {
    const char* name;
    bool needsMounts;
    std::function<void(const TempDir&)> prepare;  // lays out t/db before the run
    std::string script;                           // run in private mounts before pelna; empty: none
    std::string reason;
  } cases[] = {
      {"not SQLite", false, [](const TempDir& t) { t.mkdir("db"); t.write("db/h.sqlite", std::string(5000, 'x')); },
       "", "file is not a database"},
      {"no directory", false, [](const TempDir&) {}, "", "unable to open database file"},
      {"newer version", false,
       [](const TempDir& t) {
         t.mkdir("db");
         // Opening for writing creates the file; the object's scope ends with the lambda, before
         // pelna runs.
         history::Database db(t.at("db/h.sqlite"), history::OpenFor::writing);
         db.execute("PRAGMA user_version = 9");
       },
       "", "history schema version 9 is newer than this program's 2"},
      {"someone else's", false,
       [](const TempDir& t) {
         t.mkdir("db");
         history::Database db(t.at("db/h.sqlite"), history::OpenFor::writing);
         db.execute("CREATE TABLE accounts (id INTEGER)");
       },
       "", "not a pelna history database"},
      {"read-only", true, [](const TempDir& t) { t.mkdir("db"); seedHistory(t.at("seed.sqlite")); },
       "mount -t tmpfs -o size=1m tmpfs \"$DB\" && cp \"$SEED\" \"$DB/h.sqlite\" && mount -o remount,ro \"$DB\"",
       "attempt to write a readonly database"},
      {"full disk", true, [](const TempDir& t) { t.mkdir("db"); seedHistory(t.at("seed.sqlite")); },
       "mount -t tmpfs -o size=64k tmpfs \"$DB\" && cp \"$SEED\" \"$DB/h.sqlite\" && "
       "{ dd if=/dev/zero of=\"$DB/filler\" bs=1k 2>/dev/null; true; }",
       "database or disk is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsMounts && mounts.empty()) {
      // A failure and not a skip, so a machine without namespaces cannot pass while leaving these
      // cases untested. The loop still goes on to the others.
      ADD_FAILURE() << "no private mount namespace to be had (unshare -m)";
      continue;
    }
    HistoryMailDir mail;
    c.prepare(mail.t);
    const std::string database = mail.t.at("db/h.sqlite");
    std::vector<std::string> argv;
    if (!c.script.empty()) {
      argv = mounts;
      // The final "sh" becomes $0, and the pelna path that run appends becomes "$@". The && keeps
      // pelna from starting when the set-up fails, and exec puts it in the shell's place, so the
      // status seen is its own.
      argv.insert(argv.end(), {"sh", "-c", c.script + " && exec \"$@\"", "sh"});
    }
    const ProgramResult with = mail.run(
        {"PELNA_HISTORY=" + database, "DB=" + mail.t.at("db"), "SEED=" + mail.t.at("seed.sqlite")}, argv);
    // Status 4 sets a lost history apart from a failed pass: output, report and entries must match
    // the baseline, and the one line on stderr is the only other difference.
    EXPECT_EQ(with.status, 4);
    EXPECT_EQ(with.out, without.result.out);
    EXPECT_EQ(with.err, "pelna: history not recorded: " + database + ": " + c.reason + "\n");
    EXPECT_EQ(mail.report(), without.report);
    EXPECT_EQ(mail.entries(), without.entries);
  }
}

TEST(PelnaHistory, AnotherWriterHoldingTheLockPastTheWait) {
  const Outcome without = runWithoutHistory();
  HistoryMailDir mail;
  const std::string database = mail.t.at("h.sqlite");
  seedHistory(database);
  history::Database holder(database, history::OpenFor::writing);
  history::Transaction holding(holder);
  // The uncommitted insert makes this connection a writer that holds the lock throughout the run
  // below. With a wait of 0, pelna gives up at once.
  holder.execute("INSERT INTO pass (started, ended, mail_dir, packets, messages, netmail, for_you, exit_status, version)"
                 " VALUES (2, 2, '/other', 0, 0, 0, 0, 0, '1.2')");
  const ProgramResult with = mail.run({"PELNA_HISTORY=" + database, "PELNA_HISTORY_WAIT=0"});
  EXPECT_EQ(with.status, 4);
  EXPECT_EQ(with.out, without.result.out);
  EXPECT_EQ(with.err, "pelna: history not recorded: " + database + ": database is locked\n");
  EXPECT_EQ(mail.report(), without.report);
  holding.commit();
  // The seed's pass and the holder's, and nothing from pelna. The holder commits only after the
  // run, so the count also shows that its own transaction was not disturbed.
  EXPECT_EQ(history::readPasses(database).size(), 2u);
}

// Whether process `pid` holds `path` open.
bool holdsOpen(int pid, const std::string& path) {
  // With an error code, a process that has ended gives an empty iteration, hence false, instead of
  // an exception. The links under /proc show resolved paths, so the caller must pass a canonical
  // one.
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (std::filesystem::read_symlink(fd.path(), error) == path) return true;
  }
  return false;
}

TEST(PelnaHistory, TwoMailDirectoriesShareOneHistoryAndWaitForEachOther) {
  HistoryMailDir first, second;
  TempDir shared;
  const std::string database = shared.at("h.sqlite");
  ASSERT_EQ(first.run({"PELNA_HISTORY=" + database}).status, 0);
  history::Database holder(database, history::OpenFor::writing);
  // Kept behind a pointer so that the lock can be released in the middle of the test; it is
  // dropped without a commit and so adds no pass.
  auto holding = std::make_unique<history::Transaction>(holder);
  const testing::StartedProgram waiting = testing::startProgram(
      {testing::pelnaBinary()}, second.root, {"COMSPEC=", "PELNA_HISTORY=" + database, "PELNA_HISTORY_WAIT=120"},
      shared.at("second"));
  // The pass has its report and has opened the history (it opens it while the pass runs):
  // it now waits for the lock.
  const std::string opened = std::filesystem::canonical(database).string();
  // Polls every 5 ms until both signs are there. The check that the process is running ends the
  // loop if pelna exits early, so the test fails below instead of hanging.
  while (!(holdsOpen(waiting.pid, opened) && second.t.exists("mail/netmail/2.msg")) && running(waiting.pid)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Gives a pass that does not wait for the lock time to finish, so that still running afterwards
  // means it is waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(running(waiting.pid));
  EXPECT_TRUE(second.t.exists("mail/netmail/2.msg"));
  holding.reset();
  const ProgramResult result = testing::finishProgram(waiting);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const auto passes = history::readPasses(database);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0].mailDir, std::filesystem::canonical(first.root).string());
  EXPECT_EQ(passes[1].mailDir, std::filesystem::canonical(second.root).string());
  EXPECT_EQ(passes[0].areas, passes[1].areas);
}

TEST(PelnaHistory, APassEndingAtItsTrapIsRecordedWithoutRows) {
  HistoryMailDir mail;
  // A netmail directory that is not there: the report cannot be written.
  std::filesystem::remove_all(mail.t.at("mail/netmail"));
  const std::string database = mail.t.at("h.sqlite");
  // The pass fails with status 1 but is still recorded: both packets are counted, while the report
  // stays unset and no area rows are written.
  const ProgramResult result = mail.run({"PELNA_HISTORY=" + database});
  EXPECT_EQ(result.status, 1);
  const auto passes = history::readPasses(database);
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].exitStatus, 1);
  EXPECT_EQ(passes[0].packets, 2);
  EXPECT_EQ(passes[0].report, std::nullopt);
  EXPECT_TRUE(passes[0].areas.empty());
}

// Checks the database after a killed pass: whole, with the seed's pass and the killed pass's
// rows all there or none; true when the killed pass is in.
bool wholeOrNothing(const std::string& database, const std::vector<history::AreaEntry>& rows) {
  // This must come before the other checks: it is the first to open the database after the kill,
  // so it meets whatever the dead writer left and has to cope with it.
  const auto passes = history::readPasses(database);  // a reader, as the first after the kill
  history::Database db(database, history::OpenFor::reading);
  history::Statement check(db, "PRAGMA integrity_check");
  EXPECT_TRUE(check.step());
  EXPECT_EQ(check.bytes(0), "ok");
  // An area row without its pass would be half a commit. The count yields one row even when
  // nothing matches, so a single step is enough.
  history::Statement orphans(db, "SELECT count(*) FROM area WHERE pass_id NOT IN (SELECT id FROM pass)");
  orphans.step();
  EXPECT_EQ(orphans.integer(0), 0);
  EXPECT_GE(passes.size(), 1u);
  EXPECT_LE(passes.size(), 2u);
  if (passes.size() < 2) return false;
  // The seed's pass comes first, so index 1 is the killed one; its rows must equal those of an
  // undisturbed run.
  EXPECT_EQ(passes[1].areas, rows);
  return true;
}

TEST(PelnaHistory, APassKilledAtAnyMomentOfItsCommitLeavesAllOrNothing) {
  const std::string shim = PELNA_KILL_SHIM;
  std::vector<history::AreaEntry> rows;
  {
    // An undisturbed run supplies the rows that a kept pass must have. Every mail directory has
    // the same packets, so they hold for all the runs below.
    HistoryMailDir mail;
    ASSERT_EQ(mail.run({"PELNA_HISTORY=" + mail.t.at("h.sqlite")}).status, 0);
    rows = history::readPasses(mail.t.at("h.sqlite")).at(0).areas;
  }
  int killed = 0, lost = 0, kept = 0;
  // Moves the kill one call further each round, once before the call and once after it, from a
  // fresh seeded database. The loop ends at the first run that outlives its kill point.
  for (int at = 1; at < 200; ++at) {
    for (const bool after : {false, true}) {
      SCOPED_TRACE("killed " + std::string(after ? "after" : "before") + " call " + std::to_string(at));
      HistoryMailDir mail;
      const std::string database = mail.t.at("h.sqlite");
      seedHistory(database);
      std::vector<std::string> env = {"PELNA_HISTORY=" + database, "LD_PRELOAD=" + shim, "PELNA_KILL_FILE=" + database,
                                      "PELNA_KILL_AT=" + std::to_string(at)};
      if (after) env.push_back("PELNA_KILL_AFTER=1");
      const ProgramResult result = mail.run(env);
      const bool in = wholeOrNothing(database, rows);
      // A death by SIGKILL shows as 128 + 9 = 137. Any other ending means the run made fewer calls
      // than the kill point, so it must have succeeded and recorded its pass. Setting the counter
      // to 200 ends the outer loop, the break the inner one.
      if (result.status != 128 + SIGKILL) {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(in);
        at = 200;
        break;
      }
      ++killed;
      ++(in ? kept : lost);
    }
  }
  ::testing::Test::RecordProperty("killed", killed);
  ::testing::Test::RecordProperty("lost", lost);
  ::testing::Test::RecordProperty("kept", kept);
  // The commit has a moment before which the pass is lost and after which it is kept.
  EXPECT_GE(lost, 3);
  EXPECT_GE(kept, 1);
  // 199 kill points, tried twice each, make 398 runs. Fewer kills prove that the loop reached a
  // run that completed, so the whole commit was covered.
  EXPECT_LT(killed, 398);
}

}  // namespace
}  // namespace pelna
