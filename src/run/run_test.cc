#include "run/run.h"

#include "run/traps.h"

#include <gtest/gtest.h>

#include "command/interpreter.h"
#include "dos/version.h"
#include "platform/memory_platform.h"
#include "testing/dos_commands.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::packedMessage;
using testing::packet;

using testing::kBanner;

// A run on the fakes, whose interpreter acts out DIR and DEL on the in-memory files.
struct RunTest : ::testing::Test {
  testing::FakePlatform fake;
  void SetUp() override {
    fake.commands.onRun = [this](const std::string& line) { actOut(line); };
  }
  void configure(const std::string& unpack = "unpack", const std::string& netmail = "netmail/") {
    fake.files.put("PELNA.CFG", testing::configText({.netmail = netmail, .unpack = unpack}));
    fake.files.directories.insert("NETMAIL");
  }
  void actOut(const std::string& line) { testing::actOutDosCommand(fake.files, line); }
  int run() { return runPelna(fake.platform); }
};

TEST(RunConstants, CreditAndMonths) {
  EXPECT_EQ(kCreditText.size(), 29u);
  EXPECT_EQ(("PELNA2 (V " + std::string(kVersion) + ") --- Por: " + std::string(kCreditText)).size(), 50u + kVersion.size());
  std::vector<Text> months(13);
  fillMonthNames(months);
  EXPECT_EQ(months[0], "");
  EXPECT_EQ(months[1], "Jan");
  EXPECT_EQ(months[3], "Mar");
  EXPECT_EQ(months[12], "Dec");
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
  EXPECT_FAILURE(underTrap(run, Trap::packetTrap, [] { raiseFailure(5, "test"); }), 5);
  EXPECT_EQ(run.errorTrap, Trap::packetTrap);
}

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
  EXPECT_TRUE(fake.files.has("PELNA.TMP"));
}

TEST_F(RunTest, EmptyUnpackCommandStillRuns) {
  fake.files.put("PELNA.CFG", "1\r\n2\r\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.commands.log.at(0), " *.* >NUL");
}

TEST_F(RunTest, OverlongUnpackLineRunsNothing) {
  configure(std::string(116, 'u'));  // 116 + " inbound/*.* >NUL" = 133
  fake.files.put("PELNA.TMP", "old");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake.console.shown, kBanner + "ERROR  0  5 \n");
  EXPECT_TRUE(fake.commands.log.empty());
  EXPECT_FALSE(fake.files.has("PELNA.TMP"));
}

TEST_F(RunTest, InterpreterThatCannotStart) {
  configure();
  fake.commands.failWith = 7;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake.console.shown, kBanner + "ERROR  0  7 \n");
}

TEST_F(RunTest, WholeRun) {
  configure();
  fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "AREA:ONE\rhi\r"),
                                  packedMessage("Joe", "hello\r")}));
  fake.files.put("netmail/12.msg", "");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.console.shown, kBanner +
                                    "Procesando 1 fichero(s) PKT.\n"
                                    "Area         - Mensajes recibidos - Mensajes para Jane Doe\n"
                                    "-------------+--------------------+-----------------------\n"
                                    "NETMAIL (CO) - 2                  - 1\n"
                                    "ONE          - 1                  - 1\n"
                                    "-------------+--------------------+-----------------------\n"
                                    "2              3                    2\n");
  EXPECT_EQ(fake.commands.log.at(2), "DEL *.PKT");
  EXPECT_EQ(fake.commands.log.at(3), "DIR netmail/*.MSG >PELNA.TMP");
  EXPECT_FALSE(fake.files.has("A.PKT"));
  EXPECT_FALSE(fake.files.has("PELNA.TMP"));
  EXPECT_TRUE(fake.files.has("netmail/13.msg"));
}

TEST_F(RunTest, BrokenPacketKeepsThePacketsAndWritesNoReport) {
  configure();
  fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  fake.files.put("B.PKT", std::string(70, 'x'));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake.console.shown, kBanner + "Procesando 2 fichero(s) PKT.\n");
  EXPECT_TRUE(fake.files.has("A.PKT"));
  EXPECT_FALSE(fake.files.has("B.PKT"));
  EXPECT_TRUE(fake.files.has("B.bad"));
  EXPECT_EQ(fake.console.logged,
            "pelna: B.PKT: damaged at byte 58: a message ends inside its header; kept as B.bad, no report written\n");
  EXPECT_FALSE(fake.files.has("PELNA.TMP"));
  EXPECT_EQ(fake.commands.log.size(), 2u);
}

TEST_F(RunTest, MissingNetmailDirectoryIsAWriteError) {
  configure("unpack", "nomail/");
  fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake.console.shown.substr(fake.console.shown.size() - 29), "ERROR de escritura en disco.\n");
  EXPECT_FALSE(fake.files.has("A.PKT"));
  EXPECT_FALSE(fake.files.has("PELNA.TMP"));
}

TEST_F(RunTest, WriteTrapKeepsWhatWasWritten) {
  configure();
  fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  fake.commands.onRun = [this](const std::string& line) {
    actOut(line);
    if (line.find("*.MSG") != std::string::npos) fake.files.diskSpace = 100;
  };
  EXPECT_EQ(run(), 1);
  const std::string& shown = fake.console.shown;
  EXPECT_EQ(shown.substr(shown.size() - 29), "ERROR de escritura en disco.\n");
  EXPECT_EQ(fake.files.get("netmail/2.msg").size(), 100u);
}

TEST_F(RunTest, NetNumberOutOfRangeStopsTheHeaderAtItsField) {
  fake.files.put("PELNA.CFG", testing::configText({.net = "40000", .unpack = "unpack"}));
  fake.files.directories.insert("NETMAIL");
  fake.files.put("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake.files.get("netmail/2.msg").size(), 172u);
  EXPECT_NE(fake.console.shown.find("ERROR de escritura en disco.\n"), std::string::npos);
}

TEST_F(RunTest, FailureWhileATrapRunsGoesToTheFailureReport) {
  configure();
  fake.files.put("A.PKT", std::string(70, 'x'));
  fake.files.protectedFiles.insert("PELNA.TMP");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(fake.console.shown.substr(kBanner.size()),
            "Procesando 1 fichero(s) PKT.\n\nPath/File access error (protected)\n");
  EXPECT_EQ(fake.console.keysWaited, 0);

  testing::FakePlatform again;
  again.console.terminalIn = again.console.terminalOut = true;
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
