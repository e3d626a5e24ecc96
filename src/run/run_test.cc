/*
 * Plays whole runs against in-memory files, console and commands, and checks what is left: screen
 * text, log lines, files and exit status. A hook on the command runner acts out DIR and DEL, and
 * tests bend that hook or the file system to bring about a fault at a chosen moment. Tables of
 * cases build a new platform for each row, so no row sees another's files. The last test fails
 * every file change of a run in turn, and then lets a second run show that the mail is still
 * counted.
 */
#include "run/run.h"

#include "run/traps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>

#include "command/interpreter.h"
#include "dos/version.h"
#include "testing/dos_commands.h"
#include "testing/memory_platform.h"
#include "testing/test_support.h"
#include "testing/tosser.h"

namespace pelna {
namespace {

using testing::packedMessage;
using testing::packet;

using testing::kBanner;

// Writes the configuration and creates the NETMAIL directory whatever `netmail` says, so a test
// that passes another name gets a run whose netmail directory does not exist.
void configureOn(testing::FakePlatform& fake, const std::string& unpack = "unpack", const std::string& netmail = "netmail/") {
  fake.files.put("PELNA.CFG", testing::configText({.netmail = netmail, .unpack = unpack}));
  fake.files.directories.insert("NETMAIL");
}

// A run on the fakes, whose interpreter acts out DIR and DEL on the in-memory files.
struct RunTest : ::testing::Test {
  testing::FakePlatform fake;
  void SetUp() override {
    // The hook looks at `fake.files` at the time of each command, so files put in place by a test
    // after this set-up are listed too.
    fake.commands.onRun = [this](const std::string& line) { actOut(line); };
  }
  void configure(const std::string& unpack = "unpack", const std::string& netmail = "netmail/") {
    configureOn(fake, unpack, netmail);
  }
  void actOut(const std::string& line) { testing::actOutDosCommand(fake.files, line); }
  int run() { return runPelna(fake.platform); }
};

TEST(RunConstants, CreditAndMonths) {
  EXPECT_EQ(kCreditText, "Equipo de PELNA (Linux) 2026.");
  EXPECT_EQ(kCreditText.size(), 29u);
  // Thirteen places for twelve names: place 0 stays empty, so the number of a month is its index.
  std::vector<Text> months(13);
  fillMonthNames(months);
  EXPECT_EQ(months[0], "");
  EXPECT_EQ(months[1], "Jan");
  EXPECT_EQ(months[3], "Mar");
  EXPECT_EQ(months[12], "Dec");
}

TEST(Traps, TheExitStatusThatTellsMore) {
  // The statuses as pelna(1) gives them: 0 done, 4 history not recorded, 3 mail left
  // uncounted, 1 a trap; 2 (the command line's) and any other weigh as a trap.
  struct {
    int a, b, want;
  } rows[] = {
      {0, 0, 0},
      {0, 4, 4},
      {4, 0, 4},
      {4, 3, 3},
      {3, 4, 3},
      {3, 1, 1},
      {1, 0, 1},
      {4, 1, 1},
      {0, 3, 3},
      {3, 2, 2},
      {2, 1, 2},  // of two that weigh alike, the first
      {1, 2, 1},
      {0, 137, 137},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.a) + " and " + std::to_string(row.b));
    // The order of the arguments counts when both weigh alike: 2 and 1 give 2, while 1 and 2 give
    // 1.
    EXPECT_EQ(worseExitStatus(row.a, row.b), row.want);
  }
  EXPECT_EQ(kExitDone, 0);
  EXPECT_EQ(kExitFailed, 1);
  EXPECT_EQ(kExitSomeMailUncounted, 3);
  EXPECT_EQ(kExitHistoryNotRecorded, 4);
}

TEST(Traps, UnderTrapArmsTheTrapThenTheGeneralTrap) {
  testing::FakePlatform fake;
  RunState run(fake.platform);
  run.errorTrap = Trap::generalTrap;
  Trap during = Trap::none;
  EXPECT_EQ(underTrap(run, Trap::packetTrap, [&] {
              during = run.errorTrap;
              return 7;
            }),
            7);
  EXPECT_EQ(during, Trap::packetTrap);
  EXPECT_EQ(run.errorTrap, Trap::generalTrap);
  // After a failure the trap stays armed, unlike after a success. That is how the code that
  // handles the failure knows which phase it came from, so whoever goes on with the run has to arm
  // the general trap again.
  EXPECT_FAILURE(underTrap(run, Trap::packetTrap, [] { raiseFailure(5, "test"); }), 5);
  EXPECT_EQ(run.errorTrap, Trap::packetTrap);
}

// The configuration is read before anything else is touched, so this ending runs no command and
// leaves the old listing file with its content.
TEST_F(RunTest, NoConfigurationWaitsForAKeyAndLeavesPelnaTmp) {
  fake.files.put("PELNA.TMP", "old");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake.console.shown, kBanner + "ERROR leyendo archivo de configuración: PELNA.CFG\n");
  EXPECT_EQ(fake.console.keysWaited, 1);
  EXPECT_EQ(fake.files.get("PELNA.TMP"), "old");
  EXPECT_TRUE(fake.commands.log.empty());
}

TEST_F(RunTest, NoPacketEndsAfterTheListing) {
  configure();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.console.shown, kBanner);
  EXPECT_EQ(fake.commands.log,
            (std::vector<std::string>{"unpack inbound/*.* >NUL", "DIR *.PKT >PELNA.TMP"}));
  // The listing file is deleted when the next message number is read from it, a step that a run
  // without packets does not reach.
  EXPECT_TRUE(fake.files.has("PELNA.TMP"));
}

TEST_F(RunTest, EmptyUnpackCommandStillRuns) {
  // Two lines and no more, so the unpack command and the inbound directory are both empty. What is
  // left of the command line is the joining space and the fixed ending: " *.* >NUL".
  fake.files.put("PELNA.CFG", "1\r\n2\r\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.commands.log.at(0), " *.* >NUL");
}

TEST_F(RunTest, OverlongUnpackLineRunsNothing) {
  configure(std::string(116, 'u'));  // 116 + " inbound/*.* >NUL" = 133
  fake.files.put("PELNA.TMP", "old");
  EXPECT_EQ(run(), 1);
  // The line is refused before the interpreter is called, hence the empty command log. This ending
  // removes the listing file, which the one for a missing configuration does not.
  EXPECT_EQ(fake.console.shown, kBanner + "ERROR  0  5 \n");
  EXPECT_TRUE(fake.commands.log.empty());
  EXPECT_FALSE(fake.files.has("PELNA.TMP"));
}

TEST_F(RunTest, InterpreterThatCannotStart) {
  configure();
  fake.commands.failWith = 7;
  EXPECT_EQ(run(), 1);
  // The failure number raised by the command runner, 7, is the second number on the screen.
  EXPECT_EQ(fake.console.shown, kBanner + "ERROR  0  7 \n");
}

TEST_F(RunTest, WholeRun) {
  configure();
  fake.clock.reading = {2026, 12, 25, 9, 30, 5, 0};
  fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "AREA:ONE\rhi\r"),
                                  packedMessage("Joe", "hello\r")}));
  fake.files.put("netmail/12.msg", "");
  EXPECT_EQ(run(), 0);
  // The netmail row counts one message more than the packets bring, received and for the user
  // alike: the one to Joe gives 2 and 1. The last line gives 2 areas, 2 + 1 = 3 messages and 1 + 1
  // = 2 for Jane Doe.
  EXPECT_EQ(fake.console.shown, kBanner +
                                    "Procesando 1 fichero(s) PKT.\n"
                                    "Area         - Mensajes recibidos - Mensajes para Jane Doe\n"
                                    "-------------+--------------------+-----------------------\n"
                                    "NETMAIL (CO) - 2                  - 1\n"
                                    "ONE          - 1                  - 1\n"
                                    "-------------+--------------------+-----------------------\n"
                                    "2              3                    2\n");
  EXPECT_EQ(fake.commands.log.size(), 3u) << "the listed packets are deleted by pelna itself";
  EXPECT_EQ(fake.commands.log.at(2), "DIR netmail/*.MSG >PELNA.TMP");
  EXPECT_FALSE(fake.files.has("A.PKT"));
  EXPECT_FALSE(fake.files.has("PELNA.TMP"));

  // The stored report, whole: the header field by field with the fixed clock's date and time,
  // the kludges, the table with CR LF, the closing NUL.
  const std::string nul(1, '\0');
  // The fields are padded to fixed widths: 36 + 36 + 72 bytes put the date at 144, and the header
  // ends at 184 + 6 = 190. Numbers are stored low byte first, so 0x9C, 0x13 is 0x139C, or 5020.
  // The literal after \x01 is split because F is a hexadecimal digit: written in one piece, the
  // escape would run on into FMPT.
  const std::string golden =
      testing::kReportSender + std::string(3, '\0') +                                         // 0: from
      "Jane Doe" + std::string(28, '\0') +                                                   // 36: to
      "Informe de \xA0reas de ECHOMAIL que han recibido mensajes." + std::string(17, '\0') +  // 72
      "25 Dec 26  09:30:05" + nul +                                                         // 144: date
      testing::bytes({0, 0, 100, 0, 100, 0, 0, 0, 0x9C, 0x13, 0x9C, 0x13}) +              // 164: read .. net
      testing::bytes({0, 0, 0, 0, 0, 0, 0, 0}) +                                          // 176: zones, points
      testing::bytes({0, 0, 1, 0, 0, 0}) +                                                // 184: reply, private
      "\x01TOPT 0\r\x01" "FMPT 0\r"
      "Area         - Mensajes recibidos - Mensajes para Jane Doe\r\n"
      "-------------+--------------------+-----------------------\r\n"
      "NETMAIL (CO) - 2                  - 1\r\n"
      "ONE          - 1                  - 1\r\n"
      "-------------+--------------------+-----------------------\r\n"
      "2              3                    2\r\n" +
      nul;
  // The highest message there was 12, so the report is 13.
  EXPECT_EQ(fake.files.get("netmail/13.msg"), golden);
}

TEST_F(RunTest, ABrokenPacketIsSetAsideAndTheReportCountsTheOthers) {
  configure();
  fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  // 58 bytes pass for the packet's header, and the 12 that remain are too few for a message's
  // header. The damage is therefore placed at byte 58, with no message counted.
  fake.files.put("B.PKT", std::string(70, 'x'));
  // The first message fills bytes 58 to 123, and the cut at 165 falls 41 bytes into the second.
  // The first stays counted for area ONE, the one to Joe does not.
  fake.files.put("C.PKT", packet({packedMessage("Jane Doe", "AREA:ONE\rhi\r"), packedMessage("Joe", "AREA:ONE\rhi\r")}).substr(0, 165));
  EXPECT_EQ(run(), kExitSomeMailUncounted);
  EXPECT_NE(fake.console.shown.find("NETMAIL (CO) - 2                  - 2\nONE          - 1                  - 1\n"),
            std::string::npos)
      << fake.console.shown;
  EXPECT_EQ(fake.console.logged,
            "pelna: B.PKT: damaged at byte 58: a message ends inside its header; kept as B.bad; "
            "0 messages before the damage counted\n"
            "pelna: C.PKT: damaged at byte 124: a message ends inside its header; kept as C.bad; "
            "1 message before the damage counted\n");
  EXPECT_FALSE(fake.files.has("A.PKT"));
  EXPECT_FALSE(fake.files.has("B.PKT"));
  EXPECT_EQ(fake.files.get("B.bad"), std::string(70, 'x'));
  EXPECT_TRUE(fake.files.has("C.bad"));
  EXPECT_FALSE(fake.files.has("PELNA.TMP"));
  EXPECT_TRUE(fake.files.has("netmail/2.msg"));
}

TEST_F(RunTest, ADamagedPacketIsKeptOnceWhateverItsCopies) {
  // The same damaged packet, placed again by each run, is kept once: the next runs find
  // its bytes under a .bad name and delete it with the others.
  std::map<std::string, std::string> allTaken{{"X.bad", "a"}};
  // Together with X.bad these are the eleven names a packet called X can be set aside under.
  for (char d = '0'; d <= '9'; ++d) allTaken[std::string("X.ba") + d] = std::string(1, d);
  struct {
    const char* name;
    std::map<std::string, std::string> before;
    std::string log;
    std::vector<std::string> badFiles;  // afterwards
  } rows[] = {
      {"first time", {}, "kept as x.bad", {"x.bad"}},
      {"kept before as .bad", {{"X.bad", "HHHHbroken"}}, "the same as X.bad kept before, deleted with the others", {"X.bad"}},
      {"kept before as .ba3", {{"X.bad", "other"}, {"X.ba0", "other 2"}, {"X.ba3", "HHHHbroken"}},
       "the same as X.ba3 kept before, deleted with the others", {"X.ba0", "X.ba3", "X.bad"}},
      {"another one kept before", {{"X.bad", "other"}}, "kept as x.ba0", {"x.ba0", "X.bad"}},
      {"its own .bad names taken: the first numbered one", allTaken, "kept as bad00000.bad", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::FakePlatform each;
    each.commands.onRun = [&](const std::string& line) { testing::actOutDosCommand(each.files, line); };
    configureOn(each);
    each.files.put("x.pkt", "HHHHbroken");
    // A sound packet beside the damaged one: the report must be written and this packet deleted
    // whatever becomes of the other.
    each.files.put("Y.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
    // In the row with X.ba3 the name X.ba1 is free, and yet the packet must not go there: the kept
    // copies are compared with its bytes before a free name is taken.
    for (const auto& [name, bytes] : row.before) each.files.put(name, bytes);
    EXPECT_EQ(runPelna(each.platform), kExitSomeMailUncounted);
    EXPECT_EQ(each.console.logged, "pelna: x.pkt: damaged at byte 0: the packet is shorter than its 58-byte header; " +
                                       row.log + "; 0 messages before the damage counted\n");
    EXPECT_FALSE(each.files.has("X.PKT"));
    EXPECT_FALSE(each.files.has("Y.PKT"));
    EXPECT_TRUE(each.files.has("netmail/2.msg"));
    // The row with all names taken lists no files here; its log line already gives the name that
    // was used.
    if (!row.badFiles.empty()) {
      EXPECT_EQ(each.files.match("X.BA?"), row.badFiles);
    }
  }
}

TEST_F(RunTest, DamagedPacketsOfOneNameAreEachCountedOnce) {
  // A remote sends a damaged packet of the same name each pass, each time other bytes, with
  // one good message before the damage: each is counted once and set aside, past the
  // eleven names of its own too.
  configure();
  for (int pass = 1; pass <= 14; ++pass) {
    SCOPED_TRACE(pass);
    const std::string one = packedMessage("Jane Doe", "AREA:ONE\rhi\r");
    const std::string two = packet({one, packedMessage("Joe " + std::to_string(pass), "AREA:ONE\rhi\r")});
    // A packet with one message, less its two closing bytes, ends where the second message would
    // begin. The cut falls 36 + `pass` bytes after that point, so each pass leaves a packet of
    // another length, and none is taken for a copy kept before.
    fake.files.put("X.PKT", two.substr(0, packet({one}).size() - 2 + 36 + pass));  // cut in the second's names
    fake.console.shown.clear();
    fake.console.logged.clear();
    EXPECT_EQ(run(), kExitSomeMailUncounted) << fake.console.logged << fake.console.shown;
    EXPECT_NE(fake.console.shown.find("ONE          - 1                  - 1\n"), std::string::npos) << fake.console.shown;
    EXPECT_FALSE(fake.files.has("X.PKT")) << fake.console.logged;
  }
  // Fourteen different packets: the first eleven fill X.bad and X.ba0 to X.ba9, and the last three
  // go to the numbered names.
  EXPECT_EQ(fake.files.match("BAD?????.BAD"), (std::vector<std::string>{"bad00000.bad", "bad00001.bad", "bad00002.bad"}));
  EXPECT_EQ(fake.files.match("X.BA?").size(), 11u);
  fake.console.shown.clear();
  // One more run with nothing new: had a damaged packet stayed under its .PKT name, it would be
  // counted here again.
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.console.shown.find("Procesando"), std::string::npos) << "no damaged packet was left to count again";
}

TEST_F(RunTest, APacketThatCannotBeOpenedIsNamedAndLeft) {
  configure();
  fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  fake.files.put("B.PKT", "held");
  // A packet that cannot be opened is not known to be damaged. It keeps its name and bytes, so a
  // later run can still count it, and the status tells that mail is missing from the report.
  fake.files.openFailures["B.PKT"] = kPathFileAccessError;
  EXPECT_EQ(run(), kExitSomeMailUncounted);
  EXPECT_EQ(fake.console.logged, "pelna: B.PKT: cannot be read (opening B.PKT); left as it is, not counted\n");
  EXPECT_FALSE(fake.files.has("A.PKT"));
  EXPECT_EQ(fake.files.get("B.PKT"), "held");
  EXPECT_TRUE(fake.files.has("netmail/2.msg"));
}

TEST_F(RunTest, TheListingIsNeverReadWhenTheCommandDidNotWriteItWhole) {
  // An old listing names a packet; the listing command then fails in one way or another.
  using Fake = testing::FakePlatform;
  struct {
    const char* name;
    std::function<void(Fake&)> arrange;
    std::function<void(Fake&)> listing;
    std::string why;
  } rows[] = {
      {"the command writes nothing", [](Fake&) {}, [](Fake&) {}, "the listing command did not write it"},
      {"the command writes it empty", [](Fake&) {}, [](Fake& f) { f.files.put("pelna.tmp", ""); },
       "the listing command left it empty"},
      {"the command stops inside a line", [](Fake&) {},
       [](Fake& f) { f.files.put("pelna.tmp", " Volume in drive C\r\nA        PK"); },
       "it ends inside a line: the listing command did not finish it"},
      {"the disk is full", [](Fake& f) { f.files.diskSpace = 0; }, [](Fake&) {}, "no space left on device"},
      {"an old one that may not be written", [](Fake& f) { f.files.notWritable["PELNA.TMP"] = "it belongs to root"; },
       [](Fake&) {}, "it belongs to root"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Fake each;
    configureOn(each);
    // The old listing is well formed and names a packet that exists. Were it read by mistake, the
    // run would go through and count the packet instead of failing.
    each.files.put("PELNA.TMP", "A        PKT        100 12-22-26   2:50p\r\n");
    each.files.put("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
    row.arrange(each);
    // Only the DIR command is replaced, and the row decides what it writes. A command that writes
    // nothing and one that writes an empty file give different log lines, so the two cases are
    // told apart.
    each.commands.onRun = [&](const std::string& line) {
      if (line.rfind("DIR", 0) == 0) row.listing(each);
    };
    EXPECT_EQ(runPelna(each.platform), kExitFailed);
    EXPECT_EQ(each.console.shown, kBanner + "ERROR de lectura.\n");
    EXPECT_EQ(each.console.logged, "pelna: PELNA.TMP cannot be written: " + row.why + "\n");
    // The failure comes before any packet is scanned or deleted, so nothing is lost.
    EXPECT_TRUE(each.files.has("A.PKT"));
  }
}

TEST_F(RunTest, TheMessageListingToo) {
  configure();
  fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  fake.commands.onRun = [this](const std::string& line) {
    // The packet listing works and the command for the message listing does nothing. The run
    // therefore fails after the scan, when it looks for its report number.
    if (line.find("*.MSG") == std::string::npos) actOut(line);
  };
  EXPECT_EQ(run(), kExitFailed);
  EXPECT_EQ(fake.console.shown, kBanner + "Procesando 1 fichero(s) PKT.\nERROR de lectura.\n");
  EXPECT_EQ(fake.console.logged, "pelna: PELNA.TMP cannot be written: the listing command did not write it\n");
  EXPECT_EQ(fake.files.match("NETMAIL/*.*"), std::vector<std::string>{});
}

TEST_F(RunTest, PacketsPastTheListStayForTheNextRun) {
  configure();
  for (int i = 0; i < 1003; ++i) {
    char name[16];
    // Eight hexadecimal digits keep the names in counting order: the packet after the first
    // thousand is number 1000, or 000003E8.
    std::snprintf(name, sizeof name, "%08X.PKT", i);
    fake.files.put(name, packet({packedMessage("X", "netmail\r")}));
  }
  fake.commands.onRun = [this](const std::string& line) {
    actOut(line);
    // Arrives once the listing has been written, so the run cannot know of it. It must be neither
    // deleted nor counted among the three in the log.
    if (line.find("*.PKT") != std::string::npos) fake.files.put("ZZLATE.PKT", packet({packedMessage("X", "late\r")}));
  };
  EXPECT_EQ(run(), kExitSomeMailUncounted);
  EXPECT_EQ(fake.console.logged, "pelna: 3 packets past the 1,000 a run can list were left for the next run\n");
  // A thousand netmail messages and the one that the row starts with.
  EXPECT_NE(fake.console.shown.find("NETMAIL (CO) - 1001 "), std::string::npos);
  EXPECT_EQ(fake.files.match("*.PKT"),
            (std::vector<std::string>{"000003E8.PKT", "000003E9.PKT", "000003EA.PKT", "ZZLATE.PKT"}))
      << "those past the list, and the one that came after the listing";
}

TEST(RunJournal, TheUnpackersJournalIsKeptAsCountedOnceTheReportIsWhole) {
  struct {
    const char* name;
    int taken;  // of pelna.jd0 to pelna.jd9
    const char* want;
    const char* logged;
  } rows[] = {
      {"the first free name", 0, "pelna.jd0", ""},
      {"the next free name", 3, "pelna.jd3", ""},
      {"none free: said, the report stands", 10, "pelna.jnl",
       "pelna: the unpacker's journal cannot be kept as counted (pelna.jd0 to pelna.jd9 are all taken): the next run "
       "unpacks and counts its bundles again\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::FakePlatform fake;
    fake.commands.onRun = [&](const std::string& line) { testing::actOutDosCommand(fake.files, line); };
    configureOn(fake);
    fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "AREA:ONE\rhi\r")}));
    fake.files.put("pelna.jnl", "a.pkt\t1:2:3.4\tkey\n");
    // Fills the names from pelna.jd0 upwards, so the first free one is the one numbered `taken`;
    // at 10 there is none.
    for (int i = 0; i < row.taken; ++i) fake.files.put("pelna.jd" + std::to_string(i), "older\n");
    // The status is 0 in the last row too: the report is whole by then, and a journal that could
    // not be renamed is told in the log alone.
    EXPECT_EQ(runPelna(fake.platform), 0);
    EXPECT_EQ(fake.console.logged, row.logged);
    // The report line compared below ends in the file's size, 504 bytes: a header of 190, kludges
    // of 16, a table of 297 and the closing NUL.
    EXPECT_TRUE(fake.files.has("netmail/2.msg"));
    // With the line that named the report before it was given its name.
    EXPECT_EQ(fake.files.get(row.want),
              "a.pkt\t1:2:3.4\tkey\nreport\tnetmail/2.msg\t" + std::to_string(fake.files.inodeOf("netmail/2.msg")) +
                  ":504:0.0\n");
  }
}

TEST_F(RunTest, MissingNetmailDirectoryIsAWriteError) {
  configure("unpack", "nomail/");
  fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake.console.shown.substr(fake.console.shown.size() - 29), "ERROR de escritura en disco.\n");
  // Packets are deleted before the report is written, so this one is gone although the report
  // failed. With an unpacker's journal, the live journal is what brings such packets back.
  EXPECT_FALSE(fake.files.has("A.PKT"));
  EXPECT_FALSE(fake.files.has("PELNA.TMP"));
}

TEST_F(RunTest, WriteTrapRemovesTheUnfinishedReport) {
  configure();
  fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  fake.commands.onRun = [this](const std::string& line) {
    actOut(line);
    // The space runs short once the message listing is written. Both listings are whole, and the
    // first thing that does not fit into 100 bytes is the report.
    if (line.find("*.MSG") != std::string::npos) fake.files.diskSpace = 100;
  };
  EXPECT_EQ(run(), 1);
  const std::string& shown = fake.console.shown;
  EXPECT_EQ(shown.substr(shown.size() - 29), "ERROR de escritura en disco.\n");
  EXPECT_FALSE(fake.files.has("netmail/2.msg"));
  EXPECT_EQ(fake.console.logged, "pelna: netmail/2.MSG: cannot be written whole (no space left on device); removed, no report left\n");
}

TEST_F(RunTest, NetNumberOutOfRangeLeavesNoReport) {
  // 40000 is above 32767, the most that a signed 16-bit number holds. The net number is put into
  // the header while the report is being written, so the failure ends as a write error and the
  // part already written is removed.
  fake.files.put("PELNA.CFG", testing::configText({.net = "40000", .unpack = "unpack"}));
  fake.files.directories.insert("NETMAIL");
  fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  EXPECT_EQ(run(), 1);
  EXPECT_FALSE(fake.files.has("netmail/2.msg"));
  EXPECT_NE(fake.console.shown.find("ERROR de escritura en disco.\n"), std::string::npos);
}

TEST_F(RunTest, FailureWhileATrapRunsGoesToTheFailureReport) {
  configure();
  fake.files.put("A.PKT", std::string(70, 'x'));
  // The protected listing file stops the run after the packet count is shown, and gets in the way
  // again while the trap's own ending runs. The second failure is not trapped once more: its text
  // is shown after the read error.
  fake.files.protectedFiles.insert("PELNA.TMP");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake.console.shown.substr(kBanner.size()),
            "Procesando 1 fichero(s) PKT.\nERROR de lectura.\n\nPath/File access error (protected)\n");
  // Neither end of this console is a terminal, so nobody is asked for a key. The second half
  // repeats the failure on a terminal, where the prompt appears, waiting input is discarded once
  // and one key is waited for.
  EXPECT_EQ(fake.console.keysWaited, 0);

  testing::FakePlatform again;
  again.console.terminalIn = again.console.terminalOut = true;
  // The copy takes the protection of PELNA.TMP along, so the same failure comes up again.
  again.files = fake.files;
  again.files.put("A.PKT", std::string(70, 'x'));
  again.commands.onRun = [&](const std::string& line) {
    if (line.rfind("DIR", 0) == 0) again.files.put("PELNA.TMP", "A        PKT\r\n");
  };
  EXPECT_EQ(runPelna(again.platform), 1);
  EXPECT_NE(again.console.shown.find("\n\nHit any key to return to system\n"), std::string::npos);
  EXPECT_EQ(again.console.keysWaited, 1);
  EXPECT_EQ(again.console.discards, 1);
}

}  // namespace
}  // namespace pelna

namespace pelna {
namespace {

TEST_F(RunTest, ReportNumbersAreWholeToEightDigitsAndNoneIsLeftPastThem) {
  struct {
    const char* highest;
    int status;
    const char* report;  // "" for none, the packet staying
  } rows[] = {
      {"netmail/16777216.msg", 0, "netmail/16777217.msg"},
      {"netmail/99999998.msg", 0, "netmail/99999999.msg"},
      {"netmail/99999999.msg", 1, ""},
  };
  // 16777216 is 2 to the 24th, the point from which a single-precision number can no longer hold
  // every whole number: 16777217 would be rounded back and name the old message. The numbers end
  // at 99999999, the most that eight digits can write.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.highest);
    testing::FakePlatform f;
    f.commands.onRun = [&](const std::string& line) { testing::actOutDosCommand(f.files, line); };
    configureOn(f);
    f.files.put(row.highest, "old");
    f.files.put("A.PKT", packet({packedMessage("Jane Doe", "AREA:ONE\rhi\r")}));
    EXPECT_EQ(runPelna(f.platform), row.status);
    // The report's name is settled before the packets are deleted, so the run that finds no number
    // left fails with its packet still there.
    EXPECT_EQ(f.files.has("A.PKT"), row.status != 0) << "a run with no number left keeps its packets";
    if (*row.report != '\0') {
      EXPECT_TRUE(f.files.has(row.report));
    } else {
      EXPECT_EQ(f.files.match("NETMAIL/*.MSG").size(), 1u);
      EXPECT_NE(f.console.logged.find("no message number is left past 99999999"), std::string::npos) << f.console.logged;
      EXPECT_NE(f.console.shown.find("ERROR  0  6"), std::string::npos) << f.console.shown;
    }
  }
}

}  // namespace
}  // namespace pelna

namespace pelna {
namespace {

// The unpack command of the runs below acted out as pelna-unpack keeps its journal: the
// bundle is still in the inbound, so a live journal (pelna.jnl) has its packet removed and
// placed again, and a journal kept as counted (pelna.jd0 to pelna.jd9) leaves the bundle
// alone; DIR and DEL as the interpreter does them.
void actOutWithUnpacker(testing::MemoryFileSystem& files, const std::string& bundlePacket, const std::string& line) {
  if (line.rfind("unpack ", 0) == 0) {
    // With no live journal the command does nothing, so a packet that was counted and deleted does
    // not come back.
    if (files.has("pelna.jnl")) {
      // Both spellings go, so the packet placed next is the one copy, whatever state the failed
      // run left it in.
      files.files.erase("a.pkt");
      files.files.erase("A.PKT");
      files.put("A.PKT", bundlePacket);
    }
    return;
  }
  testing::actOutDosCommand(files, line);
}

// The received count of area ONE, summed over every report in the netmail directory.
float countedInReports(testing::MemoryFileSystem& files) {
  float sum = 0;
  for (const std::string& name : files.match("NETMAIL/*.MSG")) sum += testing::reportRows(files.get(name))["ONE"].received;
  return sum;
}

// The N-th change of a whole run fails with a full disk, for N = 1, 2, ... until the run
// passes: each time no part of a report is left under a message's name, and either the
// report is there whole and the journal kept as counted, or there is no report and the
// journal is live for the next run to count its bundles again; never two reports. The next
// run, which meets no fault, leaves the packet counted once in all the reports together:
// never lost, and twice only where the run said so (a counted packet it could not delete).
TEST(RunFaults, AFullDiskAtEachChangeLeavesAWholeReportOrALiveJournal) {
  const std::string journal = "a.pkt\t1:2:3.4\tkey\n";
  const std::string bundlePacket = packet({packedMessage("Jane Doe", "AREA:ONE\rhi\r")});
  // The report of a run that meets no fault, byte for byte (the clock stands still).
  std::string whole;
  {
    testing::FakePlatform clean;
    clean.commands.onRun = [&](const std::string& line) { actOutWithUnpacker(clean.files, bundlePacket, line); };
    configureOn(clean);
    clean.files.put("A.PKT", bundlePacket);
    clean.files.put("pelna.jnl", journal);
    ASSERT_EQ(runPelna(clean.platform), 0) << clean.console.logged;
    whole = clean.files.get("netmail/2.msg");
  }
  bool passed = false;
  int failAt = 1;
  // The limit of 200 stops the loop should the run never get through; the check after the loop
  // then fails.
  for (; !passed && failAt < 200; ++failAt) {
    SCOPED_TRACE("the change that fails: " + std::to_string(failAt));
    testing::FakePlatform fake;
    fake.commands.onRun = [&](const std::string& line) { actOutWithUnpacker(fake.files, bundlePacket, line); };
    configureOn(fake);
    fake.files.put("A.PKT", bundlePacket);
    fake.files.put("pelna.jnl", journal);
    int changes = 0;
    fake.files.beforeChange = [&](const std::string& call, const std::string& name) {
      // Raised before the change is made, so the failing call leaves the files as they were. Later
      // changes go through, and the run's own cleaning up can work.
      if (++changes == failAt) raiseSystemFailure(ENOSPC, call + " " + name);
    };
    const int status = runPelna(fake.platform);
    // Taken off before the checks and the second run, which must meet no fault.
    fake.files.beforeChange = nullptr;
    // A run that makes 20 changes fails at its last one for `failAt` 20; for 21 the counter stops
    // at 20, no fault was met and the loop ends after this round.
    passed = changes < failAt;
    const std::vector<std::string> reports = fake.files.match("NETMAIL/*.MSG");
    ASSERT_LE(reports.size(), 1u);
    const bool journalKept = !fake.files.match("pelna.jd?").empty();
    // A packet counted that cannot be deleted stays, and the run says that the next run
    // counts it again: the one way to count a packet twice, and never a silent one.
    const bool countedTwice =
        fake.console.logged.find("A.PKT): counted but cannot be deleted; the next run counts it again") != std::string::npos;
    if (countedTwice) {
      EXPECT_EQ(status, kExitSomeMailUncounted);
      EXPECT_TRUE(fake.files.has("A.PKT"));
      EXPECT_EQ(reports.size(), 1u);
    }
    if (reports.empty()) {
      EXPECT_NE(status, 0);
      // The packet may be deleted already, so the live journal is what lets the next run have it
      // placed and counted again.
      EXPECT_TRUE(fake.files.has("pelna.jnl")) << "the journal stays live";
      EXPECT_FALSE(fake.files.has("pelna.jd0"));
      EXPECT_FALSE(journalKept) << "a journal kept as counted with no report";
    } else {
      const std::string text = fake.files.get(reports.front());
      EXPECT_NE(text.find("ONE          - 1                  - 1\r\n"), std::string::npos) << "whole";
      EXPECT_EQ(text.back(), '\0');
      EXPECT_TRUE(text == whole) << "the report is the one a run without a fault writes, whole";
      // The report holds the packet's count, so the packet must be gone, unless deleting it was
      // the change that failed.
      EXPECT_EQ(fake.files.has("A.PKT"), countedTwice) << "a packet counted in the report stays to be counted again";
      if (fake.files.has("pelna.jnl")) {
        // A journal that could not be kept after the report is said, and its report line lets
        // the next run keep it.
        EXPECT_NE(fake.console.logged.find("cannot be kept as counted"), std::string::npos) << fake.console.logged;
      }
    }
    // The next pass, with no fault: it counts the bundle again only if nothing counted it.
    const bool journalWasLive = fake.files.has("pelna.jnl");
    fake.console.logged.clear();
    EXPECT_EQ(runPelna(fake.platform), 0) << fake.console.logged;
    EXPECT_EQ(countedInReports(fake.files), countedTwice ? 2 : 1) << "the packet counted once in all the reports";
    EXPECT_EQ(fake.files.match("NETMAIL/*.MSG").size(), countedTwice ? 2u : 1u) << "one report for the one packet";
    EXPECT_FALSE(fake.files.has("A.PKT"));
    EXPECT_FALSE(fake.files.has("netmail/pelnamsg.tmp")) << "no unfinished report left behind";
    EXPECT_FALSE(fake.files.has("pelna.jnl")) << fake.console.logged;
    if (!reports.empty()) {
      EXPECT_EQ(fake.files.get(reports.front()), whole) << "the report already there is left as it was";
      if (journalWasLive) {
        // A live journal beside a whole report is settled by the report line written into it
        // before the report got its name. The second run must say that it went by that line, and
        // so leave the bundle alone.
        EXPECT_NE(fake.console.logged.find("an earlier pass's report, whole; its bundles are counted"), std::string::npos)
            << fake.console.logged;
      }
    }
    // Only the beginning is compared, because a line naming the report may follow the unpacker's
    // own.
    EXPECT_EQ(fake.files.get("pelna.jd0").substr(0, journal.size()), journal);
  }
  EXPECT_TRUE(passed) << "the run makes more changes than the test tries";
  // The loop raises `failAt` once more after the round that passes. A run with 7 changes passes at
  // 8 and leaves 9 here, so this asks for at least 7 changes.
  EXPECT_GT(failAt, 8) << "the report's and the journal's changes are among them";
}

}  // namespace
}  // namespace pelna
