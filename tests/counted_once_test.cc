// Each bundle counted once, ever: passes of the real pelna and pelna-unpack over a bundle
// that a stand-in tosser fails to toss, then tosses; a pass that fails before its report;
// the mail directory moved to another file system with its times kept; a recount.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "testing/stored_zip.h"
#include "testing/test_support.h"
#include "testing/tosser.h"

namespace pelna {
namespace {

namespace fs = std::filesystem;
using testing::kUser;
using testing::packedMessage;
using testing::packet;
using testing::ProgramResult;
using Rows = std::map<std::string, testing::TableRow>;
using testing::TempDir;

const Rows kBundleRows{{"NETMAIL (CO)", {1, 1}}, {"UNO", {2, 1}}, {"DOS", {1, 0}}};

// A bundle of two packets: two messages in UNO (one for the user), one in DOS.
std::string bundle() {
  return testing::storedZip(
      {{"a.pkt", packet({packedMessage(kUser, "AREA:UNO\rhola\r"), packedMessage("All", "AREA:UNO\rhola\r")})},
       {"b.pkt", packet({packedMessage("All", "AREA:DOS\rhola\r")})}});
}

// The rows of every report in the netmail directory, added up.
Rows allReports(const std::string& root) {
  Rows sum;
  for (const auto& e : fs::directory_iterator(root + "/netmail")) {
    const std::string name = e.path().filename().string();
    if (name == "1.msg") continue;  // the one that was there before
    for (const auto& [area, row] : testing::reportRows(testing::Tosser::readFile(e.path().string()))) {
      sum[area].received += row.received;
      sum[area].forUser += row.forUser;
    }
  }
  return sum;
}

// One pass: pelna, then the tosser, which takes the bundles when `tossed` and else fails.
ProgramResult pass(const std::string& root, bool tossed, const std::vector<std::string>& env = {}) {
  std::vector<std::string> full{"COMSPEC="};
  full.insert(full.end(), env.begin(), env.end());
  const ProgramResult r = testing::runProgram({testing::pelnaBinary()}, root, full);
  if (tossed) {
    for (const auto& e : fs::directory_iterator(root + "/inbound")) fs::remove(e.path());
  }
  return r;
}

// A directory on /dev/shm (a tmpfs, another file system than TMPDIR's), removed at its end.
struct OtherFileSystem {
  OtherFileSystem() {
    std::string templ = "/dev/shm/pelna-test-XXXXXX";
    if (::mkdtemp(templ.data()) != nullptr) path = templ;
  }
  ~OtherFileSystem() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  std::string path;
};

TEST(CountedOnce, PassesWithAFailingTosserThenAWorkingOneCountTheBundleOnce) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved to a tmpfs with cp -a after the first pass" : "in place");
    TempDir t;
    const testing::MailDir mail(t);
    t.write("mail/netmail/1.msg", "there before");
    t.write("mail/inbound/00001388.mo0", bundle());
    std::string root = mail.root;
    OtherFileSystem other;
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE("pass " + std::to_string(n));
      if (moved && n == 2) {
        if (other.path.empty()) GTEST_SKIP() << "no /dev/shm to move the mail directory to";
        ASSERT_EQ(testing::runProgram({"/bin/cp", "-a", root, other.path + "/mail"}, t.path()).status, 0);
        root = other.path + "/mail";
        ASSERT_NE(testing::runProgram({"/usr/bin/stat", "-f", "-c", "%T", root}, t.path()).out, "ext2/ext3\n");
      }
      const ProgramResult r = pass(root, n == 4);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      if (n > 1) {
        EXPECT_EQ(r.err, "pelna-unpack: inbound/00001388.mo0: counted by an earlier pass, not unpacked again\n");
      }
    }
    EXPECT_EQ(allReports(root), kBundleRows);
    // The bundle is gone: a pass after it forgets its key.
    EXPECT_TRUE(fs::exists(root + "/pelna.cnt"));
    const ProgramResult after = pass(root, false);
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_FALSE(fs::exists(root + "/pelna.cnt"));
  }
}

TEST(CountedOnce, APassThatFailsBeforeItsReportLeavesTheBundleUncounted) {
  TempDir t;
  const testing::MailDir mail(t);
  t.write("mail/netmail/1.msg", "there before");
  t.write("mail/inbound/00001388.mo0", bundle());
  // The report cannot be written: its directory is a file.
  fs::rename(t.at("mail/netmail"), t.at("netmail.away"));
  t.write("mail/netmail", "not a directory");
  const ProgramResult failed = pass(mail.root, false);
  EXPECT_NE(failed.status, 0) << failed.out << failed.err;
  fs::remove(t.at("mail/netmail"));
  fs::rename(t.at("netmail.away"), t.at("mail/netmail"));
  const ProgramResult r = pass(mail.root, false);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(allReports(mail.root), kBundleRows);
}

TEST(CountedOnce, ABundleTheTosserSetAsideIsStillCountedOnceRenamedBack) {
  // crashmail, missing an unpacker, renames the bundle to .bad; the sysop renames it back
  // once the unpacker is there, after passes in between that found no bundle.
  const struct {
    const char* name;
    const char* asideAs;
    bool renamedBack;  // else deleted: its key is forgotten then
  } rows[] = {
      {"set aside as .bad, renamed back", "00001388.mo0.bad", true},
      {"set aside as .BAK, renamed back", "00001388.MO0.BAK", true},
      {"set aside, then deleted", "00001388.mo0.bad", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const testing::MailDir mail(t);
    t.write("mail/netmail/1.msg", "there before");
    t.write("mail/inbound/00001388.mo0", bundle());
    ASSERT_EQ(pass(mail.root, false).status, 0);
    fs::rename(t.at("mail/inbound/00001388.mo0"), t.at(std::string("mail/inbound/") + row.asideAs));
    for (int n = 0; n < 2; ++n) {
      const ProgramResult between = pass(mail.root, false);
      EXPECT_EQ(between.status, 0) << between.out << between.err;
      EXPECT_EQ(between.err, "");
    }
    EXPECT_TRUE(fs::exists(t.at("mail/pelna.cnt"))) << "the key of the bundle set aside is kept";
    if (row.renamedBack) {
      fs::rename(t.at(std::string("mail/inbound/") + row.asideAs), t.at("mail/inbound/00001388.mo0"));
      const ProgramResult back = pass(mail.root, true);
      EXPECT_EQ(back.status, 0) << back.out << back.err;
      EXPECT_NE(back.err.find("00001388.mo0: counted by an earlier pass, not unpacked again"), std::string::npos)
          << back.err;
    } else {
      fs::remove(t.at(std::string("mail/inbound/") + row.asideAs));
      EXPECT_EQ(pass(mail.root, false).status, 0);
      EXPECT_FALSE(fs::exists(t.at("mail/pelna.cnt")));
    }
    EXPECT_EQ(allReports(mail.root), kBundleRows);
  }
}

TEST(CountedOnce, ABundleTheDiskHadNoRoomForIsCountedByTheNextPass) {
  // The mail directory on a 1 MiB tmpfs (in a private mount namespace). A first pass counts
  // a small bundle; then a bundle arrives whose packet does not fit: the second pass says so
  // and counts nothing; the disk grows, and the third pass counts that bundle and only it.
  TempDir t;
  const testing::MailDir mail(t);
  t.write("mail/netmail/1.msg", "there before");
  t.write("mail/inbound/00001388.mo0", bundle());
  std::vector<std::string> messages;
  for (int i = 0; i < 1000; ++i) messages.push_back(packedMessage("All", "AREA:TRES\r" + std::string(600, 'x') + "\r"));
  t.write("big.zip", testing::storedZip({{"c.pkt", packet(messages)}}));
  t.mkdir("saved");
  t.mkdir("out");
  t.mkdir("out/netmail");
  const std::string script =
      "cp -a \"$1/.\" \"$2\" && mount -t tmpfs -o size=1m tmpfs \"$1\" || exit 97\n"
      "cp -a \"$2/.\" \"$1\" && cd \"$1\" || exit 96\n"
      "COMSPEC= \"$3\" >\"$4/out1\" 2>\"$4/err1\"; echo $? >\"$4/status1\"\n"
      "cp \"$5\" inbound/00001388.mo1 || exit 96\n"
      "COMSPEC= \"$3\" >\"$4/out2\" 2>\"$4/err2\"; echo $? >\"$4/status2\"\n"
      "mount -o remount,size=8m \"$1\" || exit 96\n"
      "COMSPEC= \"$3\" >\"$4/out3\" 2>\"$4/err3\"; echo $? >\"$4/status3\"\n"
      "cp -a netmail/. \"$4/netmail\" && ls -A >\"$4/left\"\n";
  const ProgramResult r = testing::runProgram({"/usr/bin/unshare", ::geteuid() == 0 ? "-m" : "-rm", "--propagation",
                                               "private", "/bin/sh", "-c", script, "sh", mail.root, t.at("saved"),
                                               testing::pelnaBinary(), t.at("out"), t.at("big.zip")},
                                              t.path());
  if (r.status == 97 || r.err.find("unshare failed") != std::string::npos) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string counted = "pelna-unpack: inbound/00001388.mo0: counted by an earlier pass, not unpacked again\n";
  EXPECT_EQ(t.read("out/status1"), "0\n") << t.read("out/err1");
  EXPECT_EQ(testing::reportRows(t.read("out/netmail/2.msg")), kBundleRows);
  const std::string err2 = t.read("out/err2");
  EXPECT_EQ(t.read("out/status2"), "3\n") << "some mail left uncounted: " << err2;
  // Said once the run ends: the bundles left alone as counted are told together.
  EXPECT_NE(err2.find(counted), std::string::npos) << err2;
  EXPECT_NE(err2.find("pelna-unpack: inbound/00001388.mo1: not unpacked: "), std::string::npos) << err2;
  EXPECT_NE(err2.find("No space left on device"), std::string::npos) << err2;
  EXPECT_EQ(t.read("out/status3"), "0\n") << t.read("out/err3");
  EXPECT_EQ(t.read("out/err3"), counted);
  const Rows third = testing::reportRows(t.read("out/netmail/3.msg"));
  EXPECT_EQ(third.count("TRES") ? third.at("TRES") : testing::TableRow{}, (testing::TableRow{1000, 0}));
  EXPECT_EQ(third.count("UNO"), 0u) << "the first bundle is not counted again";
  EXPECT_FALSE(std::filesystem::exists(t.at("out/netmail/4.msg")));
  EXPECT_EQ(t.read("out/left"), "PELNA.CFG\ninbound\nnetmail\npelna.cnt\npelna.jd0\npelna.lck\n");
}

TEST(CountedOnce, ARecountCountsAgainOnPurpose) {
  for (const char* how : {"--recount", "PELNA_UNPACK_RECOUNT=1"}) {
    SCOPED_TRACE(how);
    TempDir t;
    const testing::MailDir mail(t);
    t.write("mail/netmail/1.msg", "there before");
    t.write("mail/inbound/00001388.mo0", bundle());
    ASSERT_EQ(pass(mail.root, false).status, 0);
    std::vector<std::string> env;
    if (std::string(how) == "--recount") {
      t.write("mail/PELNA.CFG", testing::configText({.node = "200", .user = kUser, .inbound = "inbound/",
                                                     .unpack = testing::unpackProgram() + " --recount"}));
    } else {
      env.push_back(how);
    }
    const ProgramResult r = pass(mail.root, false, env);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testing::reportRows(testing::newestReport(mail)), kBundleRows);
    EXPECT_EQ(t.list("mail/netmail").size(), 3u);
  }
}

TEST(CountedOnce, BundlesThatStayAreToldAsOneLineOrNamedWithVerbose) {
  // A hub whose bundles stay in the inbound: the passes after the first tell how many
  // were left alone, in one line, whatever their number; --verbose names each.
  const struct {
    const char* name;
    const char* option;
    std::string want;
  } rows[] = {
      {"plain", "", "pelna-unpack: 1,000 bundles counted by earlier passes, not unpacked again\n"},
      {"verbose", " --verbose", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const testing::MailDir mail(t);
    t.write("mail/netmail/1.msg", "there before");
    for (int i = 0; i < 1000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "mail/inbound/%08x.mo0", i);
      t.write(name, testing::storedZip({{"a.pkt", packet({packedMessage("All", "AREA:UNO\rhola " +
                                                                                    std::to_string(i) + "\r")})}}));
    }
    t.write("mail/PELNA.CFG", testing::configText({.node = "200", .user = kUser, .inbound = "inbound/",
                                                   .unpack = testing::unpackProgram() + row.option}));
    ASSERT_EQ(pass(mail.root, false).status, 0);
    const ProgramResult r = pass(mail.root, false);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (row.want.empty()) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1000);
      EXPECT_NE(r.err.find("pelna-unpack: inbound/000003e7.mo0: counted by an earlier pass, not unpacked again\n"),
                std::string::npos);
    } else {
      EXPECT_EQ(r.err, row.want);
    }
  }
}

}  // namespace
}  // namespace pelna
