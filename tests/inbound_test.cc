// pelna and pelna-unpack on an inbound directory as binkd leaves it: bundles of every
// archiver the network uses, files that are not mail, damaged and hostile bundles.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "testing/hostile_inbounds.h"
#include "testing/stored_zip.h"
#include "testing/test_support.h"
#include "testing/tosser.h"

namespace pelna {
namespace {

using testing::kUser;
using testing::leftOver;
using testing::MailDir;
using testing::packedMessage;
using testing::packet;
using testing::ProgramResult;
using testing::reportRows;
using testing::storedZip;
using testing::TableRow;
using testing::TempDir;
using testing::Tosser;
using Rows = std::map<std::string, TableRow>;

// A Debian packer: the program and the arguments before the archive and its files.
struct Packer {
  const char* name;
  // The first element is the program's full path, which the tests also use to check that the tool
  // is installed.
  std::vector<std::string> command;
};

// RealInboundThreeRunsInARow picks ZIP as element 0 and ARJ as element 2, so the order matters.
const std::vector<Packer> kPackers{
    {"ZIP", {"/usr/bin/zip", "-q"}},
    {"ARC", {"/usr/bin/arc", "a"}},
    {"ARJ", {"/usr/bin/arj", "a", "-y"}},
    {"LHA", {"/usr/bin/jlha", "aq"}},
    {"7-Zip", {"/usr/bin/7zz", "a", "-bd", "-t7z"}},
};

// Packs the files `names` of directory `dir` into `bundle` (an absolute path).
void pack(const Packer& packer, const std::string& dir, const std::vector<std::string>& names,
          const std::string& bundle) {
  // The archive is built under a neutral name and then renamed, so the packer never sees the
  // bundle's own extension. The rename works only within one file system, so dir and bundle must
  // share one.
  const std::string scratch = dir + "/bundle.tmp";
  std::vector<std::string> argv = packer.command;
  argv.push_back(scratch);
  argv.insert(argv.end(), names.begin(), names.end());
  // Running in dir lets the files be given by bare name, so the archive holds no directory part.
  const ProgramResult r = testing::runProgram(argv, dir);
  // A fatal failure returns from this function only; the calling test carries on unless it checks
  // for one.
  ASSERT_EQ(r.status, 0) << packer.name << ": " << r.out << r.err;
  std::filesystem::rename(scratch, bundle);
}

// Two packets: two echomail areas and a netmail, some of it for the user.
void writeTwoPackets(const TempDir& t, const std::string& dir) {
  // Over both packets UNO gets 2 messages, both for the user, DOS gets 2 with 1 for the user, and
  // there is 1 netmail for the user. That makes the three report rows the test below expects.
  t.write(dir + "/2a93cf00.pkt",
          packet({packedMessage(kUser, "AREA:UNO\rhola\r"), packedMessage("Bob", "AREA:DOS\rque tal\r"),
                  packedMessage(kUser, "netmail\r")}));
  t.write(dir + "/2a93cf01.pkt",
          packet({packedMessage(kUser, "AREA:DOS\rotra\r"), packedMessage(kUser, "AREA:UNO\rmas\r")}));
}


TEST(Inbound, EveryBundleFormatCountsAsItsBarePackets) {
  TempDir bare;
  writeTwoPackets(bare, "mail/inbound");
  const MailDir bareMail(bare);
  const ProgramResult b = bareMail.run();
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  // The bare packets set the expected rows, so the bundles are measured against pelna's own count
  // and not against numbers written out here.
  const Rows want = reportRows(testing::newestReport(bareMail));
  ASSERT_EQ(want.size(), 3u);

  for (const Packer& packer : kPackers) {
    SCOPED_TRACE(packer.name);
    REQUIRE_TOOL(packer.command[0]);
    TempDir t;
    writeTwoPackets(t, "src");
    const MailDir mail(t);
    pack(packer, t.at("src"), {"2a93cf00.pkt", "2a93cf01.pkt"}, mail.root + "/inbound/0000fffe.TH1");
    const std::string bundle = t.read("mail/inbound/0000fffe.TH1");

    const ProgramResult r = mail.run();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(reportRows(testing::newestReport(mail)), want);
    // Unpacking must leave the bundle itself byte for byte as it was.
    EXPECT_EQ(t.read("mail/inbound/0000fffe.TH1"), bundle);
    EXPECT_EQ(leftOver(t), std::vector<std::string>{});
  }
}

TEST(Inbound, RealInboundThreeRunsInARow) {
  REQUIRE_TOOL("/usr/bin/arj");
  TempDir t;
  const MailDir mail(t);
  const std::string in = mail.root + "/inbound/";
  Tosser::copyInto(Tosser::files(testing::repoRoot() + "/demo/inbound"), in);
  // An ARJ bundle, a nodelist and a file echo with its .tic, a flow file, binkd's partial
  // files, a damaged ZIP bundle and an empty one.
  t.write("src/0badc0de.pkt", packet({packedMessage(kUser, "AREA:ARJ.AREA\rhola\r"),
                                      packedMessage("All", "AREA:ARJ.AREA\rhola\r")}));
  pack(kPackers[2], t.at("src"), {"0badc0de.pkt"}, in + "00001388.tu0");
  t.write("src/NODELIST.358", ";A FidoNet Nodelist for Friday, December 24, 2026\r\n");
  pack(kPackers[0], t.at("src"), {"NODELIST.358"}, in + "nodelist.zip");
  t.write("src/readme.txt", "A file echo's file.\r\n");
  t.write("src/files.pkt", packet({packedMessage(kUser, "AREA:NOT.MAIL\rhola\r")}));
  pack(kPackers[0], t.at("src"), {"readme.txt", "files.pkt"}, in + "pelna12.zip");
  t.write("mail/inbound/0000abcd.tic", "Area PELNA\r\nFile pelna12.zip\r\n");
  t.write("mail/inbound/00c8012c.flo", "^/var/spool/ftn/outbound/00001388.mo0\n");
  const std::string demoZip = t.read("mail/inbound/00001388.mo0");
  t.write("mail/inbound/5f1e3a2b.dt", demoZip.substr(0, demoZip.size() / 2));
  t.write("mail/inbound/5f1e3a2b.hr", "00001388.mo5 574 1766419200 0\n");
  std::string damaged = demoZip;
  damaged[damaged.size() / 3] ^= 0x55;
  t.write("mail/inbound/0000dead.we0", damaged);
  t.write("mail/inbound/00001388.mo3", "");
  const std::vector<std::string> inbound = t.list("mail/inbound");
  std::map<std::string, std::string> before;
  for (const std::string& name : inbound) before[name] = t.read("mail/inbound/" + name);

  // The demo's ZIP, ARC and ARJ bundles, and the ARJ bundle made here.
  const Rows want{{"NETMAIL (CO)", {3, 3}}, {"R50.SYSOP", {3, 2}}, {"FIDO.ES", {3, 2}},
                  {"TEST", {2, 1}},         {"ARJ.AREA", {2, 1}}};
  // No tosser takes the bundles: the first run counts them, the next ones leave them alone.
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    const ProgramResult r = mail.run();
    EXPECT_EQ(r.status, 3) << r.out << r.err << "the damaged bundle was not unpacked";
    EXPECT_NE(r.err.find("inbound/0000dead.we0: not unpacked: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pelna: the unpack command ended with exit status 1"), std::string::npos) << r.err;
    if (run == 1) {
      EXPECT_EQ(reportRows(t.read("mail/netmail/2.msg")), want);
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
      EXPECT_EQ(leftOver(t), std::vector<std::string>{});
    } else {
      EXPECT_FALSE(t.exists("mail/netmail/" + std::to_string(run + 1) + ".msg"));
      // The four bundles counted (00001388.mo0, .mo1, .mo2, .tu0) are told as one line.
      EXPECT_NE(r.err.find("pelna-unpack: 4 bundles counted by earlier passes, not unpacked again\n"),
                std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
      EXPECT_EQ(leftOver(t), std::vector<std::string>{"pelna.tmp"}) << "the listing of a run that finds no packet";
    }
    EXPECT_EQ(t.list("mail/inbound"), inbound);
    for (const auto& [name, bytes] : before) EXPECT_EQ(t.read("mail/inbound/" + name), bytes) << name;
  }
}

// A hostile bundle and what a whole run must make of it.
struct WholeRun {
  const char* name;
  const char* tool;                          // a program the row needs, or ""
  // Called once the temporary directory, its inbound directory, src and tmp exist, so it can rely
  // on them.
  std::function<void(const TempDir&)> make;  // writes testing::kHostileBundle (and more)
  std::vector<std::string> env;              // more of pelna's environment
  testing::HostileRun want;
};

std::vector<WholeRun> wholeRunRows() {
  const std::string one = packet({packedMessage(kUser, "AREA:" + testing::kHostileArea + "\rhola\r")});
  const std::string b = testing::kHostileBundle;
  // The lambdas capture by value because they run after this function has returned, when one and b
  // no longer exist. In the first row the stray entry is dropped and the packet beside it still
  // counts, with status 0. In the second a bare packet under a bundle's name is refused, giving
  // status 3 and no message counted.
  std::vector<WholeRun> rows{
      {"an entry that is not a packet", "",
       [=](const TempDir& t) { t.write(b, storedZip({{"a.pkt", one}, {"file_id.diz", "\x1b[2J"}})); },
       {},
       {0, "pelna-unpack: inbound/00000002.mo0: dropped file_id.diz: not a packet\n", 1}},
      {"no known signature", "", [=](const TempDir& t) { t.write(b, one); }, {},
       {3,
        "pelna-unpack: inbound/00000002.mo0: not unpacked: not an archive of a known format "
        "(first bytes 48 48 48 48)\n"
        "pelna: the unpack command ended with exit status 1: some mail may be left uncounted\n",
        0}},
  };
  for (const testing::HostileInbound& h : testing::hostileInbounds()) {
    rows.push_back({h.name, h.tool, h.make, h.env, h.run});
  }
  return rows;
}

TEST(Inbound, HostileBundlesStayInTheirPlace) {
  REQUIRE_TOOL("/usr/bin/zip");
  for (const WholeRun& row : wholeRunRows()) {
    SCOPED_TRACE(row.name);
    // Only the row whose tool is missing is passed over; the others still run.
    if (*row.tool != '\0' && !testing::installed(row.tool)) continue;
    TempDir t;
    const MailDir mail(t);
    t.mkdir("src");
    t.mkdir("tmp");
    // Lies outside the mail directory and is read again after the run, to show that no bundle has
    // overwritten it.
    t.write("secret", "the sysop's file");
    // A good bundle beside the hostile one is counted all the same.
    t.write("src/good.pkt", packet({packedMessage(kUser, "AREA:BUENA\rhola\r")}));
    ASSERT_EQ(testing::runProgram({"/usr/bin/zip", "-q", mail.root + "/inbound/00000001.mo0", "good.pkt"},
                                  t.at("src")).status, 0);
    row.make(t);
    // An assertion that fails inside make returns from make alone, so the test has to stop here
    // itself.
    if (HasFatalFailure()) return;
    // Pointing TMPDIR into the test's own directory makes any scratch file left behind visible to
    // the check on tmp below.
    std::vector<std::string> env{"COMSPEC=", "TMPDIR=" + t.at("tmp")};
    env.insert(env.end(), row.env.begin(), row.env.end());
    const ProgramResult r = testing::runProgram({testing::pelnaBinary()}, mail.root, env);
    EXPECT_EQ(r.status, row.want.status) << r.out << r.err;
    EXPECT_EQ(r.err, row.want.err);
    const Rows rows_ = reportRows(testing::newestReport(mail));
    ASSERT_EQ(rows_.count("BUENA"), 1u) << testing::newestReport(mail);
    EXPECT_EQ(rows_.at("BUENA").received, 1);
    const std::string& area = testing::kHostileArea;
    // An area absent from the report counts as 0, so the same line serves bundles that are refused
    // and bundles that are partly read.
    EXPECT_EQ(rows_.count(area) ? rows_.at(area).received : 0, row.want.counted);
    EXPECT_EQ(leftOver(t), std::vector<std::string>{});
    EXPECT_EQ(testing::withoutSanitizerFiles(t.list("tmp")), std::vector<std::string>{});
    // These names would appear here if an entry with a climbing or absolute path were written
    // outside the unpacking directory.
    EXPECT_FALSE(t.exists("climb.pkt"));
    EXPECT_FALSE(t.exists("abs.pkt"));
    EXPECT_EQ(t.read("secret"), "the sysop's file");
    // Names and contents from a bundle must not bring an escape character to the terminal through
    // the messages.
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  }
}

TEST(Inbound, AMissingUnpackerIsNamedAndBarePacketsStillCount) {
  // ZIP is read in-process; the ARC and ARJ bundles need nomarch and arj, which an empty
  // PATH does not find.
  TempDir t;
  const MailDir mail(t);
  t.mkdir("bin");
  Tosser::copyInto({testing::repoRoot() + "/demo/inbound/00001388.mo0", testing::repoRoot() + "/demo/inbound/00001388.mo1",
                    testing::repoRoot() + "/demo/inbound/00001388.mo2"},
                   mail.root + "/inbound");
  t.write("mail/inbound/2a93cf00.pkt", packet({packedMessage(kUser, "AREA:SUELTO\rhola\r")}));
  // The empty bin directory is the whole PATH. Pelna itself is started by the path that
  // pelnaBinary gives.
  const ProgramResult r = testing::runProgram({testing::pelnaBinary()}, mail.root, {"COMSPEC=", "PATH=" + t.at("bin")});
  ASSERT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("inbound/00001388.mo1: not unpacked: nomarch is not installed (Debian package nomarch)"),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("inbound/00001388.mo2: not unpacked: arj is not installed (Debian package arj)"),
            std::string::npos) << r.err;
  const Rows rows = reportRows(testing::newestReport(mail));
  // Only the ZIP bundle and the bare packet are counted. With all three demo bundles unpacked, as
  // in the test of three runs, NETMAIL would be 3 and 3 and TEST would appear as well.
  EXPECT_EQ(rows, (Rows{{"NETMAIL (CO)", {2, 2}}, {"R50.SYSOP", {2, 1}}, {"FIDO.ES", {1, 1}}, {"SUELTO", {1, 1}}}));
}

}  // namespace
}  // namespace pelna
