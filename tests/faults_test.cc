// The real pelna meeting broken files, missing directories and full disks: each case ends
// the way its trap says, with the exit status, the screen and the files as they should be,
// and the inbound bundles untouched.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::packedMessage;
using testing::packet;
using testing::ProgramResult;
using testing::TempDir;

using testing::kBanner;
const std::string kBundle = "PK\x03\x04 a bundle the tosser still needs";

struct Faults : ::testing::Test {
  TempDir dir;
  void SetUp() override { configure("5020", "100"); }
  void configure(const std::string& net, const std::string& node, const std::string& netmail = "netmail/") {
    dir.write("PELNA.CFG", testing::configText({.net = net, .node = node, .netmail = netmail}));
    dir.mkdir("netmail");
    dir.write("inbound/00001388.mo0", kBundle);
  }
  void TearDown() override { EXPECT_EQ(dir.read("inbound/00001388.mo0"), kBundle) << "bundle touched"; }
  std::string good() { return packet({packedMessage("Jane Doe", "AREA:ONE\rhola\r"), packedMessage("X", "netmail\r")}); }
  ProgramResult run(const std::vector<std::string>& env = {"COMSPEC="}) {
    return testing::runProgram({testing::pelnaBinary()}, dir.path(), env);
  }
  // An interpreter that runs `before` for lines holding `when`, then hands the line on.
  std::string interpreter(const std::string& when, const std::string& before, const std::string& after = "") {
    dir.write("wrap.sh", "#!/bin/sh\ncase \"$2\" in *'" + when + "'*) " + before + " ;; esac\n\"" +
                             testing::pelnaCommandBinary() + "\" \"$@\"\ncase \"$2\" in *'" + when + "'*) " +
                             (after.empty() ? ":" : after) + " ;; esac\n");
    ::chmod(dir.at("wrap.sh").c_str(), 0755);
    return "COMSPEC=" + dir.at("wrap.sh");
  }
};

TEST_F(Faults, UnreadableConfiguration) {
  ::unlink(dir.at("PELNA.CFG").c_str());
  if (::geteuid() == 0) {
    dir.mkdir("PELNA.CFG");  // root reads any file: a directory cannot be read by anyone
  } else {
    dir.write("PELNA.CFG", "5020\r\n");
    ::chmod(dir.at("PELNA.CFG").c_str(), 0);
  }
  const ProgramResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "ERROR leyendo archivo de configuración: PELNA.CFG\n");
}

TEST_F(Faults, PelnaTmpThatCannotBeWritten) {
  dir.mkdir("PELNA.TMP");
  dir.write("A.PKT", good());
  const ProgramResult r = run();
  EXPECT_EQ(r.status, 1);
  // The listing trap cannot remove a directory either: the failure report says why.
  EXPECT_EQ(r.out.substr(0, kBanner.size() + 41), kBanner + "ERROR de lectura.\n\nPath/File access error");
  EXPECT_TRUE(dir.exists("PELNA.TMP"));
  EXPECT_TRUE(dir.exists("A.PKT"));
}

TEST_F(Faults, PacketThatIsADirectory) {
  dir.write("A.PKT", good());
  dir.mkdir("SUB.PKT");
  const ProgramResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "Procesando 2 fichero(s) PKT.\n");
  EXPECT_TRUE(dir.exists("A.PKT"));
  EXPECT_FALSE(dir.exists("pelna.tmp"));
  EXPECT_EQ(dir.list("netmail"), std::vector<std::string>{});
}

TEST_F(Faults, PacketRemovedBetweenTheListingAndTheScan) {
  dir.write("A.PKT", good());
  dir.write("B.PKT", good());
  const ProgramResult r = run({interpreter("*.PKT >", ":", "rm -f B.PKT")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "Procesando 2 fichero(s) PKT.\n");
  EXPECT_EQ(dir.read("A.PKT"), good());
  EXPECT_FALSE(dir.exists("b.pkt")) << "a missing packet is never created";
  EXPECT_NE(r.err.find("pelna: B.PKT: cannot be read (file not found: B.PKT); no report written"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("pelna.tmp"));
  EXPECT_EQ(dir.list("netmail"), std::vector<std::string>{});
}

TEST_F(Faults, TruncatedPacketAmongGoodOnes) {
  dir.write("A.PKT", good());
  dir.write("B.PKT", good().substr(0, 105));  // inside the first from-name
  dir.write("C.PKT", good());
  const ProgramResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "Procesando 3 fichero(s) PKT.\n");
  for (const char* p : {"A.PKT", "B.bad", "C.PKT"}) EXPECT_TRUE(dir.exists(p)) << p;
  EXPECT_FALSE(dir.exists("B.PKT"));
  EXPECT_EQ(dir.list("netmail"), std::vector<std::string>{});
}

TEST_F(Faults, ReadOnlyNetmailDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  dir.write("A.PKT", good());
  ::chmod(dir.at("netmail").c_str(), 0555);
  const ProgramResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "Procesando 1 fichero(s) PKT.\nERROR de escritura en disco.\n");
}

TEST_F(Faults, ReportIsNeverWrittenThroughALinkOfItsName) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  dir.write("A.PKT", good());
  ASSERT_EQ(::symlink("/dev/full", dir.at("netmail/2.msg").c_str()), 0);
  ASSERT_EQ(::symlink(dir.at("elsewhere.txt").c_str(), dir.at("netmail/3.msg").c_str()), 0);
  // The message listing would show 2.msg, so the interpreter is made to show nothing.
  const ProgramResult r = run({interpreter("*.MSG", "exec > PELNA.TMP; exit 0")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("NETMAIL (CO) - 2"), std::string::npos) << "the table was shown";
  EXPECT_FALSE(dir.exists("A.PKT"));
  EXPECT_FALSE(dir.exists("elsewhere.txt"));
  EXPECT_EQ(dir.list("netmail"), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  EXPECT_EQ(dir.read("netmail/4.msg").substr(0, 18), testing::kReportSender.substr(0, 18));
}

TEST_F(Faults, DiskFullWhileTheReportIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  if (::mount("tmpfs", dir.at("netmail").c_str(), "tmpfs", 0, "size=4k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  std::vector<std::string> messages;
  for (int i = 0; i < 300; ++i) messages.push_back(packedMessage("X", "AREA:AREA." + std::to_string(i) + "\rtext\r"));
  dir.write("A.PKT", packet(messages));
  const ProgramResult r = run();
  const std::string written = dir.read("netmail/2.msg");
  ::umount(dir.at("netmail").c_str());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(r.out.size() - 29), "ERROR de escritura en disco.\n");
  // What reached the disk stays: the header and the first part of the table.
  EXPECT_EQ(written.size(), 4096u);
  EXPECT_EQ(written.substr(0, 18), testing::kReportSender.substr(0, 18));
  EXPECT_NE(written.find("AREA.0       - 1"), std::string::npos);
  EXPECT_NE(r.out.find("AREA.0       - 1"), std::string::npos) << "the rows shown before the failure stay";
  EXPECT_EQ(r.out.find("AREA.299"), std::string::npos) << "nothing is shown after the failure";
}

TEST_F(Faults, NetOrNodeOutOfRange) {
  struct {
    const char* net;
    const char* node;
    std::size_t written;
  } rows[] = {{"5020", "99999", 166}, {"40000", "100", 172}, {"-32769", "1", 172}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.net + std::string("/") + row.node);
    configure(row.net, row.node);
    dir.write("A.PKT", good());
    const ProgramResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "Procesando 1 fichero(s) PKT.\nERROR de escritura en disco.\n");
    EXPECT_EQ(dir.read("netmail/2.msg").size(), row.written);
    ::unlink(dir.at("netmail/2.msg").c_str());
  }
}

TEST_F(Faults, ThousandPacketsAndThousandAreas) {
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X.PKT", i);
    dir.write(name, packet({packedMessage(i % 10 == 0 ? "Jane Doe" : "X", "AREA:A" + std::to_string(i) + "\rtext\r")}));
  }
  const ProgramResult r = run();
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  const std::string report = dir.read("netmail/2.msg");
  std::size_t rows = 0;
  for (std::size_t at = report.find("\r\nA"); at != std::string::npos; at = report.find("\r\nA", at + 2)) ++rows;
  EXPECT_EQ(rows, 1000u);
  EXPECT_NE(report.find("\r\nA0           - 1                  - 1\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nA999         - 1                  - 0\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\n1001           1001                 101\r\n"), std::string::npos);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"PELNA.CFG", "inbound", "netmail", "pelna.lck"}));
}

TEST_F(Faults, MoreThanThousandPacketsStopsCollectingAt1000) {
  for (int i = 0; i < 1001; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X.PKT", i);
    dir.write(name, packet({packedMessage("X", "netmail\r")}));
  }
  const ProgramResult r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Procesando 1000 fichero(s) PKT.\n"), std::string::npos);
  EXPECT_NE(r.out.find("NETMAIL (CO) - 1001 "), std::string::npos);
  // The 1001st packet goes with DEL *.PKT uncounted; its bundle is still in the inbound.
  EXPECT_FALSE(dir.exists("000003E8.PKT"));
}

}  // namespace
}  // namespace pelna
