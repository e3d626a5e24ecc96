// pelna-after-mail, the mail pass that binkd's exec line, cron and the systemd timer start:
// its exit status from pelna's and the tosser's, its log, its lock and its settings. A
// stand-in pelna beside the script plays each of pelna's outcomes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "testing/test_support.h"
#include "testing/tosser.h"

namespace pelna {
namespace {

using testing::ProgramResult;
using testing::TempDir;

// A regular expression for what opens each stamped log line: date, time, script name and process
// id, ending in ": ". It is joined unescaped with expected text that has gone through quoted(), so
// the two must not be swapped.
const std::string kStamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d pelna-after-mail\[\d+\]: )";

// `text` as a regular expression that matches it alone.
std::string quoted(const std::string& text) {
  // In the replacement, $& is the matched character and the backslash before it is literal, so
  // "a.b" becomes "a\.b". Paths, brackets and "(failed)" in expected text then match only
  // themselves.
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Puts the shell line before `body` and sets the execute bits, without which the pass could not
// start it. Calling it again under the same name replaces the program, which is how tests change
// an outcome between two passes.
void writeProgram(const TempDir& t, const std::string& name, const std::string& body) {
  t.write(name, "#!/bin/sh\n" + body);
  ::chmod(t.at(name).c_str(), 0755);
}

// A pass's files in a temporary directory: the script in bin/ with a stand-in pelna beside
// it, pelna's directory with PELNA.CFG (netmail/ relative to it, two messages there), a
// stand-in tosser that notes where it ran, and the settings.
struct Pass {
  // Leaves a pass that succeeds as it stands: pelna exits 0 without a report, the tosser exits 0,
  // no extra settings. Tests then override one part at a time, before run().
  explicit Pass(const TempDir& dir) : t(dir) {
    t.mkdir("bin");
    // The script is copied, not run where it is built, so that the directory it finds itself in is
    // bin/ here, with the scripted pelna as its neighbour. bin/ has to exist before the copy.
    std::filesystem::copy_file(testing::afterMailScript(), t.at("bin/pelna-after-mail"));
    t.mkdir("toss");
    t.write("mail/PELNA.CFG", "' a comment\r\n5020\r\n100\r\n' another\r\n7\r\nJane Doe\r\nnetmail/\r\ninbound/\r\ntrue\r\n");
    // Messages 1 and 5 are there before any pass, so neither may be taken for a report. The 6.msg
    // that the scripted pelna writes follows the highest number.
    t.write("mail/netmail/1.msg", "one");
    t.write("mail/netmail/5.msg", "five");
    pelna(0, false);
    tosser(0);
    settings("");
  }
  // The stand-in pelna exits with `status`, after writing 6.msg when `report`.
  void pelna(int status, bool report) const {
    // The --check branch answers for the netmail and inbound directories and exits before anything
    // is written, so the file pelna-ran proves a true run, not a question about settings. That
    // file is named by its absolute path, while netmail/6.msg is relative and lands in the right
    // place only if the pass entered mail/ first.
    writeProgram(t, "bin/pelna",
                 "case $1 in --check) case $3 in netmail) echo netmail/ ;; inbound) echo inbound/ ;; esac; exit 0 ;; esac\n"
                 "pwd > '" + t.at("pelna-ran") + "'\necho 'PELNA2 (V 1.2)'\n" +
                     (report ? "echo report > netmail/6.msg\n" : "") + "exit " + std::to_string(status) + "\n");
  }
  void tosser(int status) const {
    // The arguments are echoed through $*, which joins them by single spaces. The setting "TOSS
    // -x" must therefore come out as "TOSS -x", showing that the tosser got two words and not one
    // string.
    writeProgram(t, "tosser", "pwd > '" + t.at("tosser-ran") + "'\necho \"tossing $*\"\nexit " + std::to_string(status) + "\n");
  }
  // The settings, with `extra` lines after the usual ones.
  void settings(const std::string& extra) const {
    t.write("after-mail.conf", "# settings\n\nPELNA_DIR=" + t.at("mail") + "\nTOSSER=" + t.at("tosser") +
                                   " TOSS  -x\nTOSSER_DIR=" + t.at("toss") + "\nLOG=" + t.at("log/ftn/pelna.log") +
                                   "\nLOCK=" + t.at("after-mail.lock") + "\n" + extra);
  }
  // PATH names just the system directories, so the scripted pelna can be found only by looking
  // beside the script.
  ProgramResult run() const {
    return testing::runProgram({t.at("bin/pelna-after-mail"), "-c", t.at("after-mail.conf")}, t.path(),
                               {"PATH=/usr/bin:/bin"});
  }
  // The whole log, with the lines of all passes run so far in this directory.
  std::string log() const { return t.read("log/ftn/pelna.log"); }
  // A reference, so the TempDir must be declared before the Pass and outlive it.
  const TempDir& t;
};

// Another pass holding the lock for `seconds`, started and holding it on return.
testing::StartedProgram holdTheLock(const TempDir& t, const std::string& seconds) {
  // The file is created first so that the holder and the probes below open the same existing file.
  t.write("after-mail.lock", "");
  // flock keeps the lock for as long as its sleep runs. It is called without -n, so if a probe
  // below has the lock at that instant it waits for it instead of failing.
  const auto holder = testing::startProgram({"/usr/bin/flock", t.at("after-mail.lock"), "sleep", seconds}, t.path(), {},
                                            t.at("holder"));
  // A probe with -n fails as soon as someone else has the lock, and that failure is the sign to go
  // on. A probe that succeeds gives the lock back when `true` ends, then 20 ms pass before the
  // next. There are at most 100 tries, about 2 s of sleeping.
  for (int i = 0; i < 100; ++i) {
    if (testing::runProgram({"/usr/bin/flock", "-n", t.at("after-mail.lock"), "true"}, t.path()).status != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The holder is still running here; the caller has to end it with finishProgram().
  return holder;
}

TEST(AfterMail, ExitStatusAndLogOfEachOutcome) {
  struct {
    const char* name;
    int pelna;
    bool report;
    int tosser;
    int want;
    std::string pelnaLine;  // after "pelna: exit status "
  } rows[] = {
      {"both did their job", 0, true, 0, 0, "0, report MAIL/netmail/6.msg"},
      {"no mail", 0, false, 0, 0, "0, no report"},
      {"some mail not unpacked", 3, true, 0, 3, "3 (some mail left uncounted), report MAIL/netmail/6.msg"},
      {"some mail not unpacked, the tosser failed", 3, true, 10, 10, "3 (some mail left uncounted), report MAIL/netmail/6.msg"},
      {"the tosser failed", 0, true, 10, 10, "0, report MAIL/netmail/6.msg"},
      {"pelna failed", 1, false, 0, 1, "1 (failed), no report"},
      {"both failed", 1, false, 10, 1, "1 (failed), no report"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const Pass pass(t);
    pass.pelna(row.pelna, row.report);
    pass.tosser(row.tosser);
    const ProgramResult r = pass.run();
    EXPECT_EQ(r.status, row.want) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    // pelna ran in its directory, the tosser in its own, whatever became of pelna.
    EXPECT_EQ(t.read("pelna-ran"), t.at("mail") + "\n");
    EXPECT_EQ(t.read("tosser-ran"), t.at("toss") + "\n");
    const std::string pelnaLine = std::regex_replace(row.pelnaLine, std::regex("MAIL"), t.at("mail"));
    const std::string summary = std::string("pass: 0 bundles, 0 packets, ") +
                                (row.report ? "0 messages in 0 areas, report 6.msg" : "no report") +
                                "; toss: " + std::to_string(row.tosser);
    // A pelna that failed runs once more before the toss, to count what it left.
    const std::string again = row.pelna == 1 ? kStamp + quoted("pelna: exit status 1 (failed), no report; pelna runs once more, "
                                                               "to count what it left before the toss\n  PELNA2 (V 1.2)\n")
                                             : "";
    const std::string want = kStamp + quoted("start: pelna in " + t.at("mail") + ", then " + t.at("tosser") +
                                             " TOSS  -x in " + t.at("toss") + "\n  PELNA2 (V 1.2)\n") + again +
                             kStamp + quoted("pelna: exit status " + pelnaLine + "\n  tossing TOSS -x\n") + kStamp +
                             "tosser: exit status " + std::to_string(row.tosser) + "\n" + kStamp + quoted(summary) +
                             "\n" + kStamp + "end: exit status " + std::to_string(row.want) + "\n";
    EXPECT_TRUE(std::regex_match(pass.log(), std::regex(want))) << pass.log() << "\nwanted:\n" << want;
    // cron mails what a failed pass says on standard error: its summary.
    EXPECT_EQ(r.err, row.want == 0 ? "" : "pelna-after-mail: " + summary + "; exit status " + std::to_string(row.want) + "\n");
  }
}

TEST(AfterMail, AnEmptyMessageIsNoReport) {
  TempDir t;
  const Pass pass(t);
  writeProgram(t, "bin/pelna",
               "case $1 in --check) case $3 in netmail) echo netmail/ ;; inbound) echo inbound/ ;; esac; exit 0 ;; esac\n"
               ": > netmail/6.msg\necho 'ERROR de escritura en disco.'\nexit 1\n");
  const ProgramResult r = pass.run();
  EXPECT_EQ(r.status, 1);
  const std::string log = pass.log();
  EXPECT_NE(log.find("pelna: exit status 1 (failed), no report\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("report " + t.at("mail/netmail/6.msg")), std::string::npos) << log;
  // An empty file is no report; said once (the second run finds it there before it), and
  // left alone.
  EXPECT_EQ(r.err, "pelna-after-mail: pelna left an empty " + t.at("mail/netmail/6.msg") +
                       "\npelna-after-mail: pass: 0 bundles, 0 packets, no report; toss: 0; exit status 1\n");
  EXPECT_TRUE(t.exists("mail/netmail/6.msg"));
}

TEST(AfterMail, PassesAppendToTheLog) {
  TempDir t;
  const Pass pass(t);
  pass.pelna(0, true);
  EXPECT_EQ(pass.run().status, 0);
  // 6.msg from the first pass is still in netmail/ when the second one runs. The second must say
  // "no report" all the same, so a report is known by having appeared during the pass, not by
  // being the highest number.
  pass.pelna(0, false);
  EXPECT_EQ(pass.run().status, 0);
  const std::string log = pass.log();
  EXPECT_NE(log.find("pelna: exit status 0, report " + t.at("mail/netmail/6.msg") + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("pelna: exit status 0, no report\n"), std::string::npos) << log;
  // Seven lines for each pass, as in the table test above, so 14 show that the second pass neither
  // cut off the first one's log nor left out lines of its own.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2 * 7) << log;
}

TEST(AfterMail, APassHeldUpByAnotherGivesUpAndRunsNothing) {
  TempDir t;
  const Pass pass(t);
  pass.settings("LOCK_WAIT=1\n");
  // The lock is held for 30 s against a wait of 1 s, so the pass gives up even on a slow machine.
  // The signal below ends the holder early and spares the test the rest of the time.
  const auto holder = holdTheLock(t, "30");
  const ProgramResult r = pass.run();
  ::kill(holder.pid, SIGTERM);
  testing::finishProgram(holder);
  EXPECT_EQ(r.status, 1);
  const std::string line = "another pass still holds " + t.at("after-mail.lock") + " after 1 s; nothing done";
  EXPECT_EQ(r.err, "pelna-after-mail: " + line + "\n");
  // The match covers the whole log: one line when the wait begins, one when it ends in nothing
  // done. A "start:" line would make it fail.
  EXPECT_TRUE(std::regex_match(pass.log(), std::regex(kStamp + quoted("waiting for another pass, which holds " +
                                                                       t.at("after-mail.lock")) +
                                                       "\n" + kStamp + ".*nothing done\n")))
      << pass.log();
  EXPECT_FALSE(t.exists("pelna-ran"));
  EXPECT_FALSE(t.exists("tosser-ran"));
}

TEST(AfterMail, APassThatWaitedForAnotherSaysSo) {
  TempDir t;
  const Pass pass(t);
  pass.settings("LOCK_WAIT=60\n");
  // The reverse of the test before: the holder leaves after 1 s, far inside the 60 s allowed, so
  // the pass gets its turn.
  const auto holder = holdTheLock(t, "1");
  const ProgramResult r = pass.run();
  testing::finishProgram(holder);
  EXPECT_EQ(r.status, 0) << r.err;
  // The seconds waited depend on how far the holder's sleep had got, so any number will do. The
  // order is what counts: waiting, waited, and only then the start of the pass.
  EXPECT_TRUE(std::regex_search(pass.log(), std::regex("^" + kStamp + quoted("waiting for another pass, which holds " +
                                                                             t.at("after-mail.lock")) +
                                                       "\n" + kStamp + "waited \\d+ s for another pass\n" + kStamp +
                                                       "start: ")))
      << pass.log();
  EXPECT_TRUE(t.exists("pelna-ran"));
}

TEST(AfterMail, WhatItCannotDoIsSaidOnStandardError) {
  struct {
    const char* name;
    std::string extra;       // settings lines after the usual ones
    std::vector<std::string> args;
    int status;
    std::string err;         // what standard error must hold
  } rows[] = {
      {"an unknown setting", "COLOUR=blue\n", {}, 1, ":8: unknown setting COLOUR"},
      {"not a setting", "PELNA_DIR /var\n", {}, 1, ":8: not a NAME=value line"},
      {"a relative directory", "TOSSER_DIR=toss\n", {}, 1, "TOSSER_DIR must be an absolute path"},
      {"an empty tosser", "TOSSER=\n", {}, 1, "TOSSER is not set"},
      {"a wait that is no number", "LOCK_WAIT=ten\n", {}, 1, "LOCK_WAIT must be a number of seconds, not 'ten'"},
      {"a deadline that is no number", "TOSSER_SECONDS=1h\n", {}, 1, "TOSSER_SECONDS must be a number of seconds, not '1h'"},
      {"a log that cannot be written", "LOG=/proc/version/pelna.log\n", {}, 1, "cannot write the log /proc/version/pelna.log"},
      {"an echo area without the weekly post", "POST_STATS_AREA=PELNA.STATS /var/spool/ftn/stats\n", {}, 1,
       "POST_STATS_AREA needs POST_STATS=weekly"},
      {"an echo area's relative directory", "HISTORY=/h.sqlite\nPOST_STATS=weekly\nPOST_STATS_AREA=PELNA.STATS stats\n", {}, 1,
       "POST_STATS_AREA must be an area tag and the absolute path of its directory, not 'PELNA.STATS stats'"},
      {"an echo area's tag alone", "HISTORY=/h.sqlite\nPOST_STATS=weekly\nPOST_STATS_AREA=PELNA.STATS\n", {}, 1,
       "POST_STATS_AREA must be an area tag and the absolute path of its directory, not 'PELNA.STATS'"},
      {"no settings file", "", {"-c", "/nonexistent/after-mail.conf"}, 1, "cannot read the settings file /nonexistent/after-mail.conf"},
      {"an unknown argument", "", {"*.su0"}, 2, "unknown argument: '*.su0'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const Pass pass(t);
    pass.settings(row.extra);
    std::vector<std::string> argv{t.at("bin/pelna-after-mail"), "-c", t.at("after-mail.conf")};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const ProgramResult r = testing::runProgram(argv, t.path(), {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(r.status, row.status);
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("pelna-after-mail: ", 0), 0u) << r.err;
    EXPECT_FALSE(t.exists("pelna-ran"));
    EXPECT_FALSE(t.exists("tosser-ran"));
  }
}

TEST(AfterMail, WithoutPelnasDirectoryTheTosserStillRuns) {
  TempDir t;
  const Pass pass(t);
  // The settings still name mail/, which is now gone. pelna cannot be started and counts as failed
  // with 1, but mail must still be delivered, so the tosser has to run and the pass ends with 1.
  std::filesystem::rename(t.at("mail"), t.at("gone"));
  const ProgramResult r = pass.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pelna-after-mail: cannot enter pelna's directory " + t.at("mail") +
                       "\npelna-after-mail: pass: 0 bundles, 0 packets, no report; toss: 0; exit status 1\n");
  EXPECT_FALSE(t.exists("pelna-ran"));
  EXPECT_EQ(t.read("tosser-ran"), t.at("toss") + "\n");
  EXPECT_TRUE(std::regex_search(pass.log(), std::regex("\n" + kStamp + "pelna: exit status 1 \\(failed\\), no report\n"))) << pass.log();
  EXPECT_TRUE(std::regex_search(pass.log(), std::regex("\n" + kStamp + "end: exit status 1\n$"))) << pass.log();
}

TEST(AfterMail, PelnaFromThePathWhenNoneIsBesideIt) {
  TempDir t;
  const Pass pass(t);
  // bin/ keeps the script but loses its pelna, which moves to a directory that only PATH leads to.
  // The pass must then fall back on PATH.
  std::filesystem::rename(t.at("bin/pelna"), t.at("elsewhere"));
  t.mkdir("path");
  std::filesystem::rename(t.at("elsewhere"), t.at("path/pelna"));
  const ProgramResult r = testing::runProgram({t.at("bin/pelna-after-mail"), "-c", t.at("after-mail.conf")}, t.path(),
                                              {"PATH=" + t.at("path") + ":/usr/bin:/bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(t.exists("pelna-ran"));
}

TEST(AfterMail, NamesFromTheBundlesReachTheLogAndStandardErrorHarmless) {
  // A toss that failed on files whose names came in a bundle: ESC and BEL in them would
  // drive the terminal of whoever reads the log or cron's mail.
  TempDir t;
  const Pass pass(t);
  t.mkdir("mail/inbound");
  t.mkdir("toss/tmp");
  // With TOSSER_TMP set, the pass knows where to look for packets that the tosser left unpacked.
  pass.settings("TOSSER_TMP=" + t.at("toss/tmp") + "\n");
  // This tosser leaves a bundle renamed to .bad in the inbound, a packet in its temporary
  // directory, and control characters in its own output. printf inside the script turns the octal
  // escapes into the raw bytes, so they are in the file names themselves.
  writeProgram(t, "tosser",
               ": > \"" + t.at("mail/inbound") + "/$(printf '\\033[2J\\342\\200\\256x.bad')\"\n"
               ": > \"" + t.at("toss/tmp") + "/$(printf '\\033]0;t\\007.pkt')\"\n"
               "printf 'tossing \\033[2J\\010done\\n'\n");
  const ProgramResult r = pass.run();
  // The tosser's last command is a printf that succeeds, so its own status is 0. The pass ends
  // with 1 because of the files left behind, not because of that status.
  EXPECT_EQ(r.status, 1);
  const std::string log = pass.log();
  // Both places are checked for ESC, BEL and backspace, as the summary on standard error repeats
  // file names too.
  for (const std::string& text : {log, r.err}) {
    EXPECT_EQ(text.find_first_of("\x1b\x07\x08"), std::string::npos) << text;
  }
  EXPECT_NE(log.find("the toss failed: the tosser set bundles aside in " + t.at("mail/inbound") + ": ?[2J???x.bad\n"),
            std::string::npos) << log;
  EXPECT_NE(log.find("the toss failed: packets left unpacked in " + t.at("toss/tmp") + ": ?]0;t?.pkt\n"), std::string::npos)
      << log;
  // In a program's output the control characters are dropped, not replaced: "\033[2J\010done" is
  // logged as "[2Jdone".
  EXPECT_NE(log.find("\n  tossing [2Jdone\n"), std::string::npos) << log;
  EXPECT_NE(r.err.find("?]0;t?.pkt"), std::string::npos) << r.err;
}

TEST(AfterMail, PelnaBesideItWhenStartedByARelativeName) {
  // Started as bin/pelna-after-mail: the pass enters pelna's directory before it runs pelna,
  // and there bin/pelna is another program.
  TempDir t;
  const Pass pass(t);
  // A decoy at the place where bin/pelna leads once the pass is in mail/. It runs only if the
  // script has not made its own directory absolute before changing into pelna's.
  writeProgram(t, "mail/bin/pelna", ": > '" + t.at("decoy-ran") + "'\nexit 0\n");
  // Both ways of starting look for pelna, so both are tried in the same directory.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--check"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(options.empty() ? "a pass" : "--check");
    std::vector<std::string> argv{"bin/pelna-after-mail", "-c", t.at("after-mail.conf")};
    argv.insert(argv.end(), options.begin(), options.end());
    const ProgramResult r = testing::runProgram(argv, t.path(), {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("not found"), std::string::npos) << r.out;
    EXPECT_FALSE(t.exists("decoy-ran"));
  }
  // Written by the plain pass alone, since the scripted pelna answers --check without leaving this
  // file.
  EXPECT_EQ(t.read("pelna-ran"), t.at("mail") + "\n");
}


TEST(AfterMail, ACrAtALinesEndIsTakenAwayAndSaidOnce) {
  // Settings saved with DOS line ends: every value would end in an invisible CR.
  TempDir t;
  const Pass pass(t);
  pass.settings("LOCK_WAIT=60\n");
  t.write("after-mail.conf", std::regex_replace(t.read("after-mail.conf"), std::regex("\n"), "\r\n"));
  const std::string warning = "pelna-after-mail: " + t.at("after-mail.conf") +
                              ":1: the line ends in a CR (DOS line ends); taken away from it and from every such line\n";
  const ProgramResult r = pass.run();
  EXPECT_EQ(r.status, 0) << r.err << pass.log();
  EXPECT_EQ(r.err, warning);
  EXPECT_EQ(t.read("pelna-ran"), t.at("mail") + "\n");
  EXPECT_EQ(t.read("tosser-ran"), t.at("toss") + "\n");
  EXPECT_NE(pass.log().find(warning.substr(std::string("pelna-after-mail: ").size())), std::string::npos) << pass.log();
  const ProgramResult check = testing::runProgram({t.at("bin/pelna-after-mail"), "-c", t.at("after-mail.conf"), "--check"},
                                                  t.path(), {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.err, warning);
  EXPECT_NE(check.out.find("pelna-after-mail: the pass is ready\n"), std::string::npos) << check.out;
}

TEST(AfterMail, TheWeeksPostLeavesOutTheRobotsOfQuietIgnore) {
  // QUIET_IGNORE: each pattern between its commas, the blanks at its ends taken away, is one
  // --ignore-from of the post; a pattern is never matched against the files where the
  // script runs (pelna's directory holds names that would match).
  const struct {
    const char* name;
    std::string setting;
    std::string wantExtra;
  } rows[] = {
      {"none", "", ""},
      {"one", "QUIET_IGNORE=areafix*\n", "--ignore-from\nareafix*\n"},
      {"three, blanks and all", "QUIET_IGNORE= areafix* ,*Robot,,Daily Stats Bot \n",
       "--ignore-from\nareafix*\n--ignore-from\n*Robot\n--ignore-from\nDaily Stats Bot\n"},
      {"a DOS line end", "QUIET_IGNORE=*\r\n", "--ignore-from\n*\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const Pass pass(t);
    t.write("mail/TheRobot", "");
    t.write("TheRobot", "");
    writeProgram(t, "bin/pelna-stats", "printf '%s\\n' \"$@\" >> '" + t.at("stats-ran") + "'\n");
    pass.settings("HISTORY=" + t.at("history.sqlite") + "\nPOST_STATS=weekly\n" + row.setting);
    const ProgramResult r = pass.run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(t.read("stats-ran"), "--post\nnetmail/\n" + row.wantExtra);
  }
}

TEST(AfterMail, TheScriptAndPelnaStatsReadTheSettingsAlike) {
  // pelna-stats takes HISTORY= from the same file when neither --db nor PELNA_HISTORY names
  // a history: a line the pass refuses must not name pelna-stats' history, nor the reverse.
  // The usual settings take lines 1 to 7; each row's lines follow them. @ stands for the
  // history's path: a directory, which pelna-stats names in its refusal.
  const struct {
    const char* name;
    std::string extra;
    bool history;          // the pass gives pelna @ as PELNA_HISTORY
    std::size_t crLine;    // the line named for its CR; 0 for none
    std::string refused;   // after "FILE", what both say; "" when the file is read
  } rows[] = {
      {"no history", "", false, 0, ""},
      {"a history", "HISTORY=@\n", true, 0, ""},
      {"the last of two", "HISTORY=/elsewhere\nHISTORY=@\n", true, 0, ""},
      {"an empty value", "HISTORY=\n", false, 0, ""},
      {"no line end at the end", "HISTORY=@", true, 0, ""},
      {"a DOS line end", "# a comment\r\nHISTORY=@\r\n", true, 8, ""},
      {"an indented line", " HISTORY=@\n", false, 0, ":8: not a NAME=value line"},
      {"an indented comment", "HISTORY=@\n  # note\n", false, 0, ":9: not a NAME=value line"},
      {"no equals sign", "HISTORY @\n", false, 0, ":8: not a NAME=value line"},
      {"lower case", "history=@\n", false, 0, ":8: not a NAME=value line"},
      {"a blank before the sign", "HISTORY =@\n", false, 0, ":8: unknown setting HISTORY "},
      {"a misspelt name", "HISTORY=@\nHISTROY=/x\n", false, 0, ":9: unknown setting HISTROY"},
      {"a DOS file with a bad line", "HISTORY=@\r\nnonsense\r\n", false, 0, ":9: not a NAME=value line"},
      {"a relative history", "HISTORY=h.sqlite\n", false, 0, ": HISTORY must be an absolute path"},
      {"the robots of the post", "HISTORY=@\nQUIET_IGNORE=areafix*, *bot\n", true, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const Pass pass(t);
    t.mkdir("h");
    writeProgram(t, "bin/pelna",
                 "case $1 in --check) exit 1 ;; esac\nprintf '%s' \"${PELNA_HISTORY-unset}\" > '" + t.at("history-seen") +
                     "'\n");
    pass.settings(std::regex_replace(row.extra, std::regex("@"), t.at("h")));
    const std::string conf = t.at("after-mail.conf");
    const std::string crNote = row.crLine == 0 ? ""
                                              : conf + ":" + std::to_string(row.crLine) +
                                                    ": the line ends in a CR (DOS line ends); taken away from it and "
                                                    "from every such line\n";
    const ProgramResult script = pass.run();
    const ProgramResult stats =
        testing::runProgram({PELNA_STATS_BINARY}, t.path(), {"PELNA_HISTORY=", "PELNA_AFTER_MAIL_SETTINGS=" + conf});
    if (!row.refused.empty()) {
      EXPECT_EQ(script.status, 1);
      EXPECT_EQ(script.err, "pelna-after-mail: " + conf + row.refused + "\n");
      EXPECT_FALSE(t.exists("history-seen"));
      EXPECT_EQ(stats.status, 1);
      EXPECT_EQ(stats.err, "pelna-stats: " + conf + row.refused + "\n");
      continue;
    }
    EXPECT_EQ(script.status, 0) << script.err;
    EXPECT_EQ(script.err, crNote.empty() ? "" : "pelna-after-mail: " + crNote);
    EXPECT_EQ(t.read("history-seen"), row.history ? t.at("h") : "unset");
    EXPECT_EQ(stats.status, 1);
    EXPECT_EQ(stats.err, (crNote.empty() ? "" : "pelna-stats: " + crNote) +
                             (row.history ? "pelna-stats: " + t.at("h") + ": not a regular file but a directory\n"
                                          : "pelna-stats: no history named: give --db FILE, set PELNA_HISTORY, or set "
                                            "HISTORY= in " + conf + "\n"));
  }
}

TEST(AfterMail, TheWeeksTrafficIsPostedByTheStampsAge) {
  const struct {
    const char* name;
    std::chrono::hours age;  // of the stamp; negative: dated in the future
    bool posted;
    bool future;
  } rows[] = {
      {"posted an hour ago", std::chrono::hours(1), false, false},
      {"posted eight days ago", std::chrono::hours(8 * 24), true, false},
      {"a stamp dated tomorrow", -std::chrono::hours(24), true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const Pass pass(t);
    writeProgram(t, "bin/pelna-stats", "echo posted >> '" + t.at("stats-ran") + "'\n");
    pass.settings("HISTORY=" + t.at("history.sqlite") + "\nPOST_STATS=weekly\n");
    t.write("after-mail.lock.stats-posted", "");
    std::filesystem::last_write_time(t.at("after-mail.lock.stats-posted"),
                                     std::filesystem::file_time_type::clock::now() - row.age);
    const ProgramResult r = pass.run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(t.exists("stats-ran"), row.posted) << pass.log();
    const std::string future = "the stamp " + t.at("after-mail.lock.stats-posted") + " is dated in the future (";
    EXPECT_EQ(pass.log().find(future) != std::string::npos, row.future) << pass.log();
    // Posted, the stamp is of now.
    if (row.posted) {
      const auto age = std::filesystem::file_time_type::clock::now() -
                       std::filesystem::last_write_time(t.at("after-mail.lock.stats-posted"));
      EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(1));
    }
  }
}

TEST(AfterMail, TheWeeksTrafficGoesIntoTheEchoAreaToo) {
  // POST_STATS_AREA=TAG DIR: the tag up to the first blank, the directory (blanks and all)
  // after it; one run of pelna-stats posts into the netmail and into the echo area.
  TempDir t;
  const Pass pass(t);
  writeProgram(t, "bin/pelna-stats", "printf '%s\\n' \"$@\" >> '" + t.at("stats-ran") + "'\n");
  pass.settings("HISTORY=" + t.at("history.sqlite") + "\nPOST_STATS=weekly\nPOST_STATS_AREA=PELNA.STATS " +
                t.at("echo area") + "\n");
  const auto check = [&] {
    return testing::runProgram({t.at("bin/pelna-after-mail"), "-c", t.at("after-mail.conf"), "--check"}, t.path(),
                               {"PATH=/usr/bin:/bin"});
  };
  const std::string missing = "cannot write the echo area directory " + t.at("echo area") + " of POST_STATS_AREA";
  EXPECT_NE(check().out.find(missing), std::string::npos);
  t.mkdir("echo area");
  const ProgramResult ready = check();
  EXPECT_EQ(ready.status, 0) << ready.out;
  EXPECT_EQ(ready.out.find(missing), std::string::npos) << ready.out;

  const ProgramResult r = pass.run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(t.read("stats-ran"), "--post\nnetmail/\n--post-area\nPELNA.STATS\n" + t.at("echo area") + "\n");
  EXPECT_NE(pass.log().find("pelna-stats: the week's traffic posted into " + t.at("echo area") + " for the echo PELNA.STATS\n"),
            std::string::npos) << pass.log();
}

TEST(AfterMail, ATosserLockFileNoProcessHoldsIsNamed) {
  // crashmail's TOSSER_CONFIG.busy, left by a crashmail that was killed: a tosser started
  // then would wait for ever. One that a running tosser holds is waited for.
  TempDir t;
  const Pass pass(t);
  t.write("toss/prefs", "");
  pass.settings("TOSSER_CONFIG=" + t.at("toss/prefs") + "\n");
  t.write("toss/prefs.busy", "");
  const auto check = [&] {
    return testing::runProgram({t.at("bin/pelna-after-mail"), "-c", t.at("after-mail.conf"), "--check"}, t.path(),
                               {"PATH=/usr/bin:/bin"});
  };
  const std::string named = "pelna-after-mail: the tosser's lock file " + t.at("toss/prefs.busy") +
                            " is there, but no process runs tosser: a tosser that was killed left it";
  ProgramResult r = check();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(named), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("the pass is ready"), std::string::npos) << r.out;
  r = pass.run();
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(t.exists("tosser-ran"));
  EXPECT_NE(pass.log().find("tosser not run: the tosser's lock file " + t.at("toss/prefs.busy") + " is there, but no process runs tosser"),
            std::string::npos) << pass.log();
  EXPECT_TRUE(t.exists("toss/prefs.busy"));  // never removed on a guess

  // A process of the tosser's program runs: the lock is its own.
  t.mkdir("other");
  std::filesystem::copy_file("/bin/sleep", t.at("other/tosser"));
  // A crashmail for another configuration is not.
  const auto another = testing::startProgram({t.at("other/tosser"), "30"}, t.path(), {}, t.at("another"));
  r = check();
  EXPECT_EQ(r.status, 1) << r.out;
  ::kill(another.pid, SIGTERM);
  testing::finishProgram(another);
  const auto holder = testing::startProgram({t.at("other/tosser"), "30"}, t.at("toss"), {}, t.at("holder"));
  r = check();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("the tosser runs now (process " + std::to_string(holder.pid) + "), holding " + t.at("toss/prefs.busy")),
            std::string::npos) << r.out;
  r = pass.run();
  ::kill(holder.pid, SIGTERM);
  testing::finishProgram(holder);
  EXPECT_EQ(r.status, 0) << r.err << pass.log();
  EXPECT_TRUE(t.exists("tosser-ran"));
  EXPECT_NE(pass.log().find("the tosser's lock file " + t.at("toss/prefs.busy") + " is held by process " +
                            std::to_string(holder.pid) + ": the tosser waits for it\n"),
            std::string::npos) << pass.log();
}

TEST(AfterMail, ATosserPastItsDeadlineIsKilledWithItsChildren) {
  TempDir t;
  const Pass pass(t);
  t.write("toss/prefs", "");
  pass.settings("TOSSER_CONFIG=" + t.at("toss/prefs") + "\nTOSSER_SECONDS=1\n");
  // A tosser stuck in its unpacker: its lock made, a child that does not end.
  writeProgram(t, "tosser",
               ": > '" + t.at("toss/prefs.busy") + "'\nsleep 60 &\necho $! > '" + t.at("child") +
                   "'\necho 'Message 1'\nwait\n");
  const auto started = std::chrono::steady_clock::now();
  const ProgramResult r = pass.run();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(r.status, 1);
  const std::string log = pass.log();
  EXPECT_NE(log.find("the toss failed: the tosser ran for TOSSER_SECONDS (1 s) and was killed; what it did not toss stays in "
                     "the inbound\n"), std::string::npos) << log;
  EXPECT_NE(log.find("removed " + t.at("toss/prefs.busy") + ", which the killed tosser left\n"), std::string::npos) << log;
  EXPECT_FALSE(t.exists("toss/prefs.busy"));
  EXPECT_NE(r.err.find("; toss: killed after 1 s; exit status 1\n"), std::string::npos) << r.err;
  const int child = std::stoi(t.read("child"));
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ::kill(child, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the tosser's child " << child << " still runs";
}

TEST(AfterMail, ATossersProgressLinesAreSummarised) {
  // crashmail's lines for each message of 20,000: a numbered one, ended by a CR, and one
  // alike for all; lines that come three times or fewer stay as they are.
  TempDir t;
  const Pass pass(t);
  writeProgram(t, "tosser",
               "echo 'Tossing 0000abcd.pkt (2K)'\nprintf 'Scanning 1\\nScanning 2\\n'\ni=1\n"
               "while [ $i -le 20000 ]; do printf 'Message %d \\rIs in HandleMessage()\\n' $i; i=$((i + 1)); done\n"
               "printf 'Area UNO -- 20000 messages\\nend\\n'\n");
  const ProgramResult r = pass.run();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = pass.log();
  EXPECT_NE(log.find("\n  Tossing 0000abcd.pkt (2K)\n  Scanning 1\n  Scanning 2\n  Message 1 \n  Is in HandleMessage()\n"
                     "  ... 19,998 more lines like 'Message N '\n  Message 20000 \n"
                     "  ... 19,998 more lines like 'Is in HandleMessage()'\n  Is in HandleMessage()\n"
                     "  Area UNO -- 20000 messages\n  end\n"),
            std::string::npos) << log.substr(0, 3000);
  EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 20);
}

TEST(AfterMail, TheSummaryTakesPelnasCountsWhateverTheTags) {
  // A tag with a line end splits its row of the report's table; the summary's numbers are
  // pelna's own.
  TempDir t;
  t.mkdir("toss");
  t.mkdir("mail/netmail");
  t.write("mail/PELNA.CFG", "5020\r\n100\r\n7\r\nJane Doe\r\nnetmail/\r\ninbound/\r\ntrue\r\n");
  const std::string split = "AREA:A\nBBBBBBBBBBBBBB\rhola\r";
  t.write("mail/0000abcd.pkt", testing::packet({testing::packedMessage("Jane Doe", split), testing::packedMessage("Bob", split),
                                                 testing::packedMessage("Bob", split),
                                                 testing::packedMessage("Bob", "AREA:UNO\rhola\r")}));
  t.write("after-mail.conf", "PELNA_DIR=" + t.at("mail") + "\nTOSSER=/bin/true\nTOSSER_DIR=" + t.at("toss") +
                                 "\nLOG=" + t.at("pelna.log") + "\nLOCK=" + t.at("after-mail.lock") + "\n");
  const ProgramResult r = testing::runProgram({testing::afterMailScript(), "-c", t.at("after-mail.conf")}, t.path(),
                                              {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.status, 0) << r.err << t.read("pelna.log");
  EXPECT_NE(t.read("pelna.log").find(": pass: 0 bundles, 1 packets, 4 messages in 2 areas, report 2.msg; toss: 0\n"),
            std::string::npos) << t.read("pelna.log");
}

// The passes of a real point: pelna with pelna-unpack, crashmail as the tosser, ZIP bundles
// from a crashmail hub in the inbound that both share. As root the passes run as the user
// nobody, as the FidoNet user's would; a small tmpfs stands in for a full disk, in a
// private mount namespace.
class RealPass {
 public:
  // Must agree with the 65534 spelled out in run() and in the shell lines of the disk-full rows.
  static constexpr int kNobody = 65534;

  explicit RealPass(const TempDir& t)
      : t_(t),
        hub_(t.at("hub"), true, "ZIP", {"UNO", "DOS"}),
        node_(t.at("node"), false, "", {"UNO", "DOS"}),
        mail_(t, testing::kUser, node_.root() + "/in/") {
    std::vector<testing::Mail> mails;
    for (int i = 0; i < 9; ++i) mails.push_back({i % 3 == 0 ? "UNO" : i % 3 == 1 ? "DOS" : "", i % 2 ? testing::kUser : "Bob"});
    hub_.write(mails);
    testing::Tosser::copyInto(hub_.packForDownlink(), node_.root() + "/in");
    settings(testing::kCrashmail);
    if (asRoot()) {  // run as nobody, who may not reach the build's own unpacker
      t_.write("mail/PELNA.CFG", testing::configText({.node = "200", .user = testing::kUser, .inbound = node_.root() + "/in/",
                                                       .unpack = testing::reachableCopy(testing::unpackProgram())}));
    }
  }
  static int messages() { return 9; }
  void settings(const std::string& program) const {
    t_.write("after-mail.conf", "PELNA_DIR=" + mail_.root + "\nTOSSER=" + program + " SETTINGS " + node_.root() +
                                    "/prefs TOSS NOSECURITY\nTOSSER_DIR=" + node_.root() + "\nLOG=" + t_.at("log/pelna.log") +
                                    "\nLOCK=" + t_.at("after-mail.lock") + "\n");
  }
  static bool asRoot() { return ::geteuid() == 0; }
  // One pass; `mounts` is shell run first, as root in a private mount namespace, where the
  // 0-byte messages the pass left are listed before the namespace goes.
  ProgramResult run(const std::string& mounts = "") const {
    std::vector<std::string> argv{script, "-c", t_.at("after-mail.conf")};
    if (asRoot()) {
      if (script == testing::afterMailScript()) argv.front() = testing::reachableCopy(script);
      testing::runProgram({"/bin/chown", "-R", "--from=0", std::to_string(kNobody), t_.path()}, "/");
      argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    if (!mounts.empty()) {
      argv.insert(argv.begin(), {"/usr/bin/unshare", "-m", "/bin/sh", "-ec",
                                 mounts + "\nstatus=0; \"$@\" || status=$?\nfind '" + t_.path() +
                                     "' -type f -size 0 -iname '*.msg' >> '" + t_.at("empty-in-namespace") +
                                     "'\nexit $status",
                                 "sh"});
    }
    return testing::runProgram(argv, "/", {"PATH=/usr/bin:/bin"});
  }
  std::string log() const { return t_.read("log/pelna.log"); }
  std::string script = testing::afterMailScript();  ///< the pass's script, pelna beside it
  const testing::Tosser& node() const { return node_; }
  const testing::MailDir& mail() const { return mail_; }
  // The messages a pass's summary line says it counted (0 without a report).
  static int counted(const std::string& log, std::size_t from) {
    std::smatch m;
    const std::string rest = log.substr(from);
    if (!std::regex_search(rest, m, std::regex(R"(: pass: \d+ bundles, \d+ packets, (\d+) messages in)"))) return 0;
    return std::stoi(m[1]);
  }
  // Stored messages of 0 bytes anywhere under the node's and pelna's directories.
  std::vector<std::string> emptyMessages() const {
    std::vector<std::string> found;
    if (t_.exists("empty-in-namespace")) {
      std::istringstream listed(t_.read("empty-in-namespace"));
      for (std::string line; std::getline(listed, line);) found.push_back(line);
    }
    for (const std::string& root : {node_.root(), mail_.root}) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && e.file_size() == 0 && name.size() > 4 && (name.substr(name.size() - 4) == ".msg" || name.substr(name.size() - 4) == ".MSG")) {
          found.push_back(e.path().string());
        }
      }
    }
    return found;
  }
  std::string prefs() const { return t_.read("node/prefs"); }
  void prefs(const std::string& text) const { t_.write("node/prefs", text); }

 private:
  const TempDir& t_;
  // Members are set up in the order they are declared. node_ must stay ahead of mail_, whose
  // constructor is given node_.root().
  testing::Tosser hub_, node_;
  testing::MailDir mail_;
};

// The search resumes behind the inserted text, so a `to` that contains `from` does not lead to an
// endless loop. `from` must not be empty, since an empty text is found at every position.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(AfterMail, WhatAFailedPassLeavesAndTheNextOneMends) {
  REQUIRE_TOOL(testing::kCrashmail);
  REQUIRE_TOOL("/usr/bin/unzip");
  REQUIRE_TOOL("/usr/bin/flock");
  const bool canMount = ::geteuid() == 0 && testing::runProgram({"/usr/bin/unshare", "-m", "true"}, "/").status == 0;
  struct Row {
    const char* name;
    std::function<std::string(const RealPass&, const TempDir&)> spoil;  // gives the namespace's mounts
    std::function<void(const RealPass&, const TempDir&)> mend;
    std::string logLine;  // a regular expression the first pass's log must hold
    bool needsMount;
    bool tossedFirst;     // the first pass tossed the bundles
    int counted;          // the messages the two passes' reports count together
    int firstStatus = 1;  // the first pass's exit status
  };
  const std::string tmpfs = "mount -t tmpfs -o size=";
  const Row rows[] = {
      {"the tosser not configured",
       [](const RealPass&, const TempDir& t) { std::filesystem::rename(t.at("node/prefs"), t.at("node/prefs.off")); return ""; },
       [](const RealPass&, const TempDir& t) { std::filesystem::rename(t.at("node/prefs.off"), t.at("node/prefs")); },
       "tosser not run: the tosser's configuration .*/node/prefs cannot be read; the bundles stay in the inbound", false, false, RealPass::messages()},
      {"a typo in TOSSER",
       [](const RealPass& p, const TempDir&) { p.settings("/usr/bin/crashmial"); return ""; },
       [](const RealPass& p, const TempDir&) { p.settings(testing::kCrashmail); },
       "tosser not run: the tosser /usr/bin/crashmial \\(TOSSER in .*\\) is not an executable program", false, false, RealPass::messages()},
      {"unzip missing for the tosser",
       [](const RealPass& p, const TempDir&) { p.prefs(replaced(p.prefs(), "/usr/bin/unzip", "/nonexistent/unzip")); return ""; },
       [](const RealPass& p, const TempDir& t) {
         p.prefs(replaced(p.prefs(), "/nonexistent/unzip", "/usr/bin/unzip"));
         // What the sysop does after installing unzip: the bundles set aside go back.
         for (const std::string& f : testing::Tosser::files(t.at("node/in"))) {
           if (f.size() > 4 && f.substr(f.size() - 4) == ".bad") std::filesystem::rename(f, f.substr(0, f.size() - 4));
         }
       },
       "the toss failed: the tosser set bundles aside in .*/node/in: .*\\.bad", false, false, RealPass::messages()},
      {"the tosser's disk full",
       [&](const RealPass&, const TempDir& t) { return tmpfs + "1m tmpfs '" + t.at("node/tmp") + "'; chown 65534 '" + t.at("node/tmp") + "'"; },
       [](const RealPass&, const TempDir&) {},
       "tosser not run: only \\d+ KB free for .*/node/tmp, \\d+ KB needed; the bundles stay in the inbound", true, false, RealPass::messages()},
      {"the netmail disk full",
       [&](const RealPass&, const TempDir& t) {
         const std::string dir = t.at("mail/netmail");
         return tmpfs + "12k tmpfs '" + dir + "'; dd if=/dev/zero of='" + dir + "/fill' bs=1k 2>/dev/null || true; chown -R 65534 '" + dir + "'";
       },
       [](const RealPass&, const TempDir&) {},
       "pelna: exit status 1 \\(failed for lack of disk space\\), no report\n(.*\n)*.*tosser not run: pelna ran out of disk space", true, false, RealPass::messages()},
      {"pelna's directory not writable",
       [](const RealPass&, const TempDir& t) { ::chmod(t.at("mail").c_str(), 0555); return ""; },
       [](const RealPass&, const TempDir& t) { ::chmod(t.at("mail").c_str(), 0755); },
       "pelna: exit status 1 \\(failed\\), no report\n(.*\n)*.*the tosser takes bundles pelna did not count: \\w+\\.\\w+\n(.*\n)*"
       ".*tosser: exit status 0", false, true, 0},
      {"a root-owned pelna.tmp",
       [](const RealPass&, const TempDir& t) {
         t.write("mail/pelna.tmp", "");
         if (RealPass::asRoot()) return std::string("chown 0:0 '") + t.at("mail/pelna.tmp") + "'; chmod 0644 '" + t.at("mail/pelna.tmp") + "'";
         ::chmod(t.at("mail/pelna.tmp").c_str(), 0444);
         return std::string();
       },
       [](const RealPass&, const TempDir& t) { if (t.exists("mail/pelna.tmp")) std::filesystem::remove(t.at("mail/pelna.tmp")); },
       // The failed run took the file away: the run after it, before the toss, counts.
       "pelna: exit status 1 \\(failed\\), no report; pelna runs once more.*\n(.*\n)*.*pelna: exit status 0, report .*\n(.*\n)*.*tosser: exit status 0",
       false, true, RealPass::messages(), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needsMount && !canMount) {
      std::cerr << "skipped (no private mount namespace): " << row.name << "\n";
      continue;
    }
    TempDir t;
    const RealPass pass(t);
    const std::string mounts = row.spoil(pass, t);
    const ProgramResult first = pass.run(mounts);
    const std::string firstLog = pass.log();
    EXPECT_EQ(first.status, row.firstStatus) << firstLog << first.err;
    EXPECT_TRUE(std::regex_search(firstLog, std::regex(row.logLine))) << firstLog;
    // cron mails the summary of the failed pass, with pelna's own reason when pelna failed.
    if (row.firstStatus != 0) {
      EXPECT_TRUE(std::regex_search(
          first.err, std::regex("(^|\n)pelna-after-mail: pass: \\d+ bundles, .*; toss: .*; exit status 1(; pelna: [^\n]+)?\n$")))
          << first.err;
      if (firstLog.find("pelna: exit status 1 (failed") != std::string::npos) {
        EXPECT_NE(first.err.find("; exit status 1; pelna: "), std::string::npos) << first.err;
      }
    }
    EXPECT_EQ(testing::Tosser::files(pass.node().root() + "/in").empty(), row.tossedFirst) << firstLog;
    EXPECT_EQ(pass.emptyMessages(), std::vector<std::string>{}) << firstLog;
    std::filesystem::remove(t.at("empty-in-namespace"));

    row.mend(pass, t);
    const ProgramResult second = pass.run();
    const std::string log = pass.log();
    EXPECT_EQ(second.status, 0) << log << second.err;
    EXPECT_EQ(second.err, "");
    // Every bundle tossed, none set aside, nothing tossed into 0-byte messages.
    EXPECT_EQ(testing::Tosser::files(pass.node().root() + "/in"), std::vector<std::string>{}) << log;
    EXPECT_EQ(pass.emptyMessages(), std::vector<std::string>{}) << log;
    const auto netmail = testing::Tosser::count(pass.node().root() + "/msg/netmail", testing::kUser);
    const auto uno = testing::Tosser::count(pass.node().areaDir("UNO"), testing::kUser);
    const auto dos = testing::Tosser::count(pass.node().areaDir("DOS"), testing::kUser);
    EXPECT_EQ(netmail.first + uno.first + dos.first, RealPass::messages()) << log;
    // No message counted twice over the two passes: each once, where the first pass kept the
    // bundles; none where pelna could not run at all and the tosser took them (the pass
    // failed and said so: delivery comes before the count).
    const int counts = RealPass::counted(firstLog, 0) + RealPass::counted(log, firstLog.size());
    EXPECT_EQ(counts, row.counted) << log;
  }
}


TEST(AfterMail, AKilledPelnaIsRunOnceMoreBeforeTheTossTakesItsBundles) {
  // pelna killed as it starts its report: its packets are deleted, its unpacker's journal
  // is left, and the bundles are still in the inbound. Tossed then, they are gone before
  // any run counts them. The real script and pelna, the real crashmail; pelna's stand-in
  // beside the script has the kill-at-call library kill the first `kills` runs of pelna.
  REQUIRE_TOOL(testing::kCrashmail);
  REQUIRE_TOOL("/usr/bin/unzip");
  REQUIRE_TOOL("/usr/bin/flock");
  const struct {
    const char* name;
    int kills;
    int status;
    int counted;            // the messages the first pass's summary counts
    std::string log;        // a regular expression the log must hold
  } rows[] = {
      {"killed once", 1, 0, RealPass::messages(),
       "pelna: exit status 137 \\(killed by signal 9\\), no report; pelna runs once more, to count what it left before the "
       "toss\n(  .*\n)*.*: pelna: exit status 0, report .*/netmail/\\d+\\.msg\n(  .*\n)*.*: tosser: exit status 0\n"},
      {"killed twice", 2, 137, 0,
       "pelna runs once more(.*\n)+.*: pelna: exit status 137 \\(killed by signal 9\\), no report\n.*: the tosser takes "
       "bundles pelna did not count: [0-9a-f]{8}\\.\\w+\n(  .*\n)*.*: tosser: exit status 0\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    RealPass pass(t);
    t.mkdir("bin");
    pass.script = t.at("bin/pelna-after-mail");
    std::filesystem::copy_file(testing::afterMailScript(), pass.script);
    // As root the pass runs as nobody: the programs it starts must be where nobody can reach.
    const std::string pelna = RealPass::asRoot() ? testing::reachableCopy(testing::pelnaBinary()) : testing::pelnaBinary();
    const std::string shim = RealPass::asRoot() ? testing::reachableCopy(PELNA_KILL_SHIM) : PELNA_KILL_SHIM;
    writeProgram(t, "bin/pelna",
                 "case ${1-} in --check) exec '" + pelna + "' \"$@\" ;; esac\n"
                 "n=$(cat '" + t.at("runs") + "' 2>/dev/null || echo 0)\necho $((n + 1)) > '" + t.at("runs") + "'\n"
                 "if [ \"$n\" -lt " + std::to_string(row.kills) + " ]; then\n"
                 "  exec env LD_PRELOAD='" + shim + "' PELNA_KILL_FILE='" + pass.mail().root +
                     "/netmail/' PELNA_KILL_AT=1 '" + pelna + "' \"$@\"\nfi\n"
                 "exec '" + pelna + "' \"$@\"\n");
    const ProgramResult r = pass.run();
    const std::string log = pass.log();
    EXPECT_EQ(r.status, row.status) << log << r.err;
    EXPECT_EQ(t.read("runs"), "2\n");
    EXPECT_TRUE(std::regex_search(log, std::regex(row.log))) << log;
    EXPECT_EQ(RealPass::counted(log, 0), row.counted) << log;
    // Every bundle tossed, every message delivered.
    EXPECT_EQ(testing::Tosser::files(pass.node().root() + "/in"), std::vector<std::string>{}) << log;
    const auto netmail = testing::Tosser::count(pass.node().root() + "/msg/netmail", testing::kUser);
    const auto uno = testing::Tosser::count(pass.node().areaDir("UNO"), testing::kUser);
    const auto dos = testing::Tosser::count(pass.node().areaDir("DOS"), testing::kUser);
    EXPECT_EQ(netmail.first + uno.first + dos.first, RealPass::messages()) << log;
    EXPECT_EQ(pass.emptyMessages(), std::vector<std::string>{}) << log;
  }
}

TEST(AfterMail, ARealPassRecordsItsHistoryAndPostsTheWeeksTraffic) {
  REQUIRE_TOOL(testing::kCrashmail);
  REQUIRE_TOOL("/usr/bin/unzip");
  REQUIRE_TOOL("/usr/bin/flock");
  TempDir t;
  const RealPass pass(t);
  t.mkdir("spool");
  t.write("after-mail.conf", t.read("after-mail.conf") + "HISTORY=" + t.at("spool/history.sqlite") + "\nPOST_STATS=weekly\n");
  const ProgramResult r = pass.run();
  ASSERT_EQ(r.status, 0) << r.err << pass.log();
  // The report, then the week's traffic under the next number, both through pelna's own rules.
  ASSERT_EQ(t.list("mail/netmail"), (std::vector<std::string>{"2.msg", "3.msg"})) << pass.log();
  EXPECT_EQ(testing::reportRows(t.read("mail/netmail/2.msg")).at("UNO"), (testing::TableRow{3, 1}));
  const std::string posted = t.read("mail/netmail/3.msg");
  EXPECT_NE(posted.find("UNO"), std::string::npos) << posted;
  EXPECT_NE(posted.find("DOS"), std::string::npos) << posted;
  // The history holds the pass, as pelna-stats reads it back; a second pass the same week
  // posts nothing more.
  const ProgramResult csv = testing::runProgram(
      {std::filesystem::path(testing::pelnaBinary()).parent_path().string() + "/pelna-stats", "--db",
       t.at("spool/history.sqlite"), "--csv", "--by", "week"},
      t.path(), {"PATH=/usr/bin:/bin", "TZ=UTC"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // The bytes of the messages' text too, which the pass recorded beside them.
  EXPECT_TRUE(std::regex_search(csv.out, std::regex(",UNO,echo,3,1,[1-9][0-9]*,[0-9]+\n"))) << csv.out;
  EXPECT_TRUE(std::regex_search(csv.out, std::regex(",DOS,echo,3,2,[1-9][0-9]*,[0-9]+\n"))) << csv.out;
  ASSERT_EQ(pass.run().status, 0) << pass.log();
  EXPECT_EQ(t.list("mail/netmail"), (std::vector<std::string>{"2.msg", "3.msg"})) << pass.log();
}

TEST(AfterMail, WhatItGivesPelnaAndWhatItLogsOfIt) {
  TempDir t;
  const Pass pass(t);
  // The form ${NAME-unset} tells a variable that is not set from one that is empty. The lines are
  // appended, so both passes can be compared afterwards. Exit status 4 comes with a report
  // written.
  writeProgram(t, "bin/pelna",
               "case $1 in --check) case $3 in netmail) echo netmail/ ;; inbound) echo inbound/ ;; esac; exit 0 ;; esac\n"
               "echo \"history=${PELNA_HISTORY-unset} recount=${PELNA_UNPACK_RECOUNT-unset}\" >> '" + t.at("pelna-env") +
                   "'\necho report > netmail/6.msg\nexit 4\n");
  writeProgram(t, "tosser", "printf 'Message 1\\rMessage 2\\rcannot open /usr/bin/unzip\\r\\nend\\n'\n");
  // Placed beside the script, where it is to be found like pelna. It appends a line for each call,
  // so a second posting in the same week would show as a second line.
  writeProgram(t, "bin/pelna-stats",
               "echo \"$(pwd) $* history=$PELNA_HISTORY\" >> '" + t.at("stats-ran") + "'\nexit 0\n");
  pass.settings("HISTORY=" + t.at("spool/history.sqlite") + "\nPOST_STATS=weekly\n");
  const ProgramResult first = pass.run();
  // Status 4 (report written, history not recorded) is a warning: the pass ends with it,
  // and cron mails the summary.
  EXPECT_EQ(first.status, 4) << first.err;
  EXPECT_EQ(first.err, "pelna-after-mail: pass: 0 bundles, 0 packets, 0 messages in 0 areas, report 6.msg; toss: 0; exit status 4\n");
  // The same pass with --recount, which must reach pelna as PELNA_UNPACK_RECOUNT=1; the first pass
  // has to leave that variable unset.
  const ProgramResult second = testing::runProgram({t.at("bin/pelna-after-mail"), "-c", t.at("after-mail.conf"), "--recount"},
                                                   t.path(), {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(second.status, 4);
  EXPECT_EQ(t.read("pelna-env"), "history=" + t.at("spool/history.sqlite") + " recount=unset\nhistory=" +
                                     t.at("spool/history.sqlite") + " recount=1\n");
  const std::string log = pass.log();
  EXPECT_NE(log.find("pelna: exit status 4 (report written, history not recorded: a warning), report " +
                     t.at("mail/netmail/6.msg") + "\n"), std::string::npos) << log;
  // The tosser's CR-ended progress lines each on a line of their own.
  EXPECT_NE(log.find("\n  Message 1\n  Message 2\n  cannot open /usr/bin/unzip\n  end\n"), std::string::npos) << log;
  // The week's traffic posted once, by pelna-stats in pelna's directory with the history.
  EXPECT_EQ(t.read("stats-ran"), t.at("mail") + " --post netmail/ history=" + t.at("spool/history.sqlite") + "\n");
  // The file that records the posting takes its name from the lock file, so passes that share a
  // lock also share this record.
  EXPECT_TRUE(t.exists("after-mail.lock.stats-posted"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n') > 0, true);
  EXPECT_NE(log.find("pelna-stats: the week's traffic posted into " + t.at("mail/netmail") + "\n"), std::string::npos) << log;
}

TEST(AfterMail, TheNetmailDirectoryIsPelnasOwn) {
  // A byte 26 before line 5: pelna's netmail value is empty, so the report goes into
  // pelna's own directory, and the log names it there (the unpack command is empty too:
  // status 3).
  TempDir t;
  t.mkdir("toss");
  // The directory exists although pelna will not use it. A script that read the fifth line of the
  // configuration by itself would look here and miss the report.
  t.mkdir("mail/netmail");
  t.write("mail/PELNA.CFG", "5020\r\n100\r\n7\r\nJane Doe\x1a\r\nnetmail/\r\ninbound/\r\ntrue\r\n");
  // One packet, not in a bundle, with one message in area UNO. That is where the summary's 0
  // bundles, 1 packets, 1 messages in 1 areas comes from.
  t.write("mail/0000abcd.pkt", testing::packet({testing::packedMessage("Jane Doe", "AREA:UNO\rhola\r")}));
  t.write("after-mail.conf", "PELNA_DIR=" + t.at("mail") + "\nTOSSER=/bin/true\nTOSSER_DIR=" + t.at("toss") +
                                 "\nLOG=" + t.at("pelna.log") + "\nLOCK=" + t.at("after-mail.lock") + "\n");
  const ProgramResult r = testing::runProgram({testing::afterMailScript(), "-c", t.at("after-mail.conf")}, t.path(),
                                              {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(r.status, 3) << r.err << t.read("pelna.log");
  std::smatch m;
  const std::string log = t.read("pelna.log");
  // The report's number is taken from the log, not assumed, and then used to check that the file
  // is in mail/ and that the summary names the same one.
  ASSERT_TRUE(std::regex_search(log, m, std::regex("pelna: exit status 3 \\(some mail left uncounted\\), report " + quoted(t.at("mail")) + "/(\\d+\\.msg)\n")))
      << log;
  EXPECT_TRUE(t.exists("mail/" + m[1].str()));
  EXPECT_EQ(t.list("mail/netmail"), std::vector<std::string>{});
  EXPECT_NE(log.find("pass: 0 bundles, 1 packets, 1 messages in 1 areas, report " + m[1].str() + "; toss: 0\n"),
            std::string::npos) << log;
}

TEST(AfterMail, CheckLooksOverTheWholePass) {
  REQUIRE_TOOL(testing::kCrashmail);
  TempDir t;
  const testing::Tosser node(t.at("node"), false, "", {"UNO"});
  const testing::MailDir mail(t, testing::kUser, node.root() + "/in/");
  // Takes the log's path, since that is the one setting the second half of the test spoils.
  const auto settings = [&](const std::string& log) {
    t.write("after-mail.conf", "PELNA_DIR=" + mail.root + "\nTOSSER=" + testing::kCrashmail + " SETTINGS " + node.root() +
                                   "/prefs TOSS\nTOSSER_DIR=" + node.root() + "\nLOG=" + log + "\nLOCK=" +
                                   t.at("after-mail.lock") + "\n");
  };
  const auto check = [&] {
    return testing::runProgram({testing::afterMailScript(), "-c", t.at("after-mail.conf"), "--check"}, t.path(),
                               {"PATH=/usr/bin:/bin"});
  };
  // log/ does not exist yet, and the check must still call the pass ready, as a missing directory
  // that can be made is no problem.
  settings(t.at("log/pelna.log"));
  ProgramResult r = check();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  no mistakes found\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("pelna-after-mail: the pass is ready\n"), std::string::npos) << r.out;

  // An unpacker crashmail.prefs names that is not installed, a log that cannot be written,
  // a PELNA.CFG mistake: each named, nothing run, nothing written.
  const std::string prefs = t.read("node/prefs");
  t.write("node/prefs", std::regex_replace(prefs, std::regex("/usr/bin/unzip"), "/nonexistent/unzip"));
  // The net has a letter O in place of a zero. Together with the missing unpacker and the log
  // below, it makes the three problems the last line must count.
  t.write("mail/PELNA.CFG", "5O20\r\n200\r\n0\r\nJane Doe\r\nnetmail/\r\n" + node.root() + "/in/\r\n" +
                                testing::unpackProgram() + "\r\n");
  settings("/proc/version/pelna.log");
  r = check();
  EXPECT_EQ(r.status, 1) << r.out;
  // Each text is looked for by itself, so the check has to go on after the first problem and name
  // them all in one run.
  for (const std::string& want : std::vector<std::string>{"  warning: net: \"5O20\"",
                                  "pelna-after-mail: pelna's check of PELNA.CFG ended with status 1\n",
                                  "names the unpacker /nonexistent/unzip, which is not installed\n",
                                  "pelna-after-mail: cannot create the log's directory /proc/version",
                                  "pelna-after-mail: 3 problem(s) found\n"}) {
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\nin:\n" << r.out;
  }
  // A check must leave no trace that a later pass could trip over: neither the pass's lock nor
  // pelna's own lock and temporary file.
  EXPECT_FALSE(t.exists("after-mail.lock"));
  EXPECT_FALSE(t.exists("mail/pelna.lck"));
  EXPECT_FALSE(t.exists("mail/pelna.tmp"));
}

}  // namespace
}  // namespace pelna
