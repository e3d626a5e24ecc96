// A run killed at any moment, then the next one: the next one's table is that of one
// clean run, nothing of the killed one keeps running or lies about, no packet counts twice.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "testing/kill_moments.h"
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
using testing::TempDir;
using Rows = std::map<std::string, testing::TableRow>;

// Forty packets of 300 messages in two areas, each named by `stem` and its number.
void writePackets(const TempDir& t, const std::string& dir, const std::string& stem) {
  const std::string text = "hola\r" + std::string(300, 'x') + "\r";
  for (int p = 0; p < 40; ++p) {
    std::vector<std::string> messages;
    for (int m = 0; m < 300; ++m) {
      messages.push_back(packedMessage(m % 4 == 0 ? kUser : "All", (m % 2 ? "AREA:UNO\r" : "AREA:DOS\r") + text));
    }
    char name[32];
    std::snprintf(name, sizeof name, "%s%03d.pkt", stem.c_str(), p);
    t.write(dir + "/" + name, packet(messages));
  }
}

// Processes whose current directory lies under `root`: what a killed run may leave running.
std::vector<int> processesUnder(const std::string& root) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", error);
    if (!error && cwd.string().rfind(root, 0) == 0) found.push_back(std::stoi(name));
  }
  return found;
}

bool noneLeftUnder(const std::string& root) {
  for (int i = 0; i < 300; ++i) {
    if (processesUnder(root).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}


struct Bundles {
  const char* name;
  std::vector<std::string> stems;  // one bundle of forty packets each
  std::vector<std::string> packer = {"/usr/bin/zip", "-q", "-j"};  // then the bundle and the files
};

void killAtManyMoments(const Bundles& bundles) {
  REQUIRE_TOOL(bundles.packer.front());
  TempDir source;
  for (std::size_t b = 0; b < bundles.stems.size(); ++b) {
    const std::string dir = "src" + std::to_string(b);
    source.mkdir(dir);
    writePackets(source, dir, bundles.stems[b]);
    std::vector<std::string> pack = bundles.packer;
    pack.push_back(source.at("0000000" + std::to_string(b) + ".mo0"));
    for (const std::string& f : source.list(dir)) pack.push_back(f);
    ASSERT_EQ(testing::runProgram(pack, source.at(dir)).status, 0);
    if (source.exists("0000000" + std::to_string(b) + ".mo0.arj")) {  // arj adds its own extension
      std::filesystem::rename(source.at("0000000" + std::to_string(b) + ".mo0.arj"), source.at("0000000" + std::to_string(b) + ".mo0"));
    }
  }
  const auto layOut = [&](const TempDir& t) {
    const MailDir mail(t);
    t.mkdir("tmp");
    for (std::size_t b = 0; b < bundles.stems.size(); ++b) {
      const std::string bundle = "0000000" + std::to_string(b) + ".mo0";
      std::filesystem::copy_file(source.at(bundle), t.at("mail/inbound/" + bundle));
    }
    return mail;
  };

  // One clean run: the table every run after a killed one must give.
  TempDir clean;
  const MailDir cleanMail = layOut(clean);
  const auto started = std::chrono::steady_clock::now();
  const ProgramResult first = testing::runProgram({testing::pelnaBinary()}, cleanMail.root, {"COMSPEC=", "TMPDIR=" + clean.at("tmp")});
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const Rows want = testing::reportRows(testing::newestReport(cleanMail));
  ASSERT_EQ(want.at("UNO").received, 20 * 300 * bundles.stems.size());

  // Twenty-four moments: the last few after the run would have ended.
  for (const testing::KillMoment& moment : testing::killMoments(took, 24, 20)) {
    SCOPED_TRACE(moment.name);
    TempDir t;
    const MailDir mail = layOut(t);
    const std::vector<std::string> env{"COMSPEC=", "TMPDIR=" + t.at("tmp")};
    testing::killAt(moment, {testing::pelnaBinary()}, mail.root, env, t.at("killed"));
    EXPECT_TRUE(noneLeftUnder(t.path())) << "a program of the killed run still runs";

    const ProgramResult next = testing::runProgram({testing::pelnaBinary()}, mail.root, env);
    ASSERT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(testing::reportRows(testing::newestReport(mail)), want);
    std::vector<std::string> left = leftOver(t);
    if (next.out.find("Procesando") == std::string::npos) {
      // The killed run had written its report: the next one found its bundles counted,
      // and no packet, and so leaves its listing as a run without packets does.
      // One bundle named, or several told as one line.
      EXPECT_TRUE(next.err.find(": counted by an earlier pass, not unpacked again\n") != std::string::npos ||
                  next.err.find(" bundles counted by earlier passes, not unpacked again\n") != std::string::npos)
          << next.err;
      std::erase(left, "pelna.tmp");
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    // Without the scratch files of ThreadSanitizer's runtime (tsan.rodata.PID), which an
    // instrumented program killed outright leaves in TMPDIR.
    std::vector<std::string> tmp = t.list("tmp");
    std::erase_if(tmp, [](const std::string& n) { return n.starts_with("tsan."); });
    EXPECT_EQ(tmp, std::vector<std::string>{});
  }
}

TEST(KilledRun, TheNextRunCountsEachPacketOnce) { killAtManyMoments({"one bundle", {"2c66"}}); }

TEST(KilledRun, TheNextRunCountsEachPacketOnceFromAnArjBundle) {
  // ARJ goes through Debian's arj in a private directory under TMPDIR.
  killAtManyMoments({"one ARJ bundle", {"2c66"}, {"/usr/bin/arj", "a", "-e", "-y"}});
}

TEST(KilledRun, TheNextRunCountsEachPacketOnceWhenNamesCollide) {
  // The second bundle's packets take p0000001.pkt names: the same names as the first's.
  killAtManyMoments({"two bundles of the same names", {"2c66", "2c66"}});
}

TEST(KilledRun, WhenTheTosserTookTheBundlesTheirPacketsAreCountedOnce) {
  // pelna-after-mail runs the tosser after a killed pelna too: the next run has no bundle
  // to unpack again, so it counts the packets the killed run placed.
  REQUIRE_TOOL("/usr/bin/zip");
  TempDir t;
  const MailDir mail(t);
  t.mkdir("tmp");
  writePackets(t, "src", "2c66");
  std::vector<std::string> zip{"/usr/bin/zip", "-q", "-j", t.at("mail/inbound/00000000.mo0")};
  for (const std::string& f : t.list("src")) zip.push_back(t.at("src/" + f));
  ASSERT_EQ(testing::runProgram(zip, t.path()).status, 0);
  const std::vector<std::string> env{"COMSPEC=", "TMPDIR=" + t.at("tmp")};
  // What a pelna killed before its count leaves: its unpacker, which dies with it, killed
  // once it has placed ten packets. It writes each packet's journal line before the rename,
  // so it is killed just before its eleventh line.
  const ProgramResult killed = testing::runProgram(
      {testing::unpackProgram(), "inbound/*.*"}, mail.root,
      {"TMPDIR=" + t.at("tmp"), std::string("LD_PRELOAD=") + PELNA_KILL_SHIM, "PELNA_KILL_FILE=pelna.jnl", "PELNA_KILL_AT=11"});
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
  ASSERT_TRUE(noneLeftUnder(t.path()));
  ASSERT_TRUE(t.exists("mail/pelna.jnl"));
  std::filesystem::remove(t.at("mail/inbound/00000000.mo0"));  // the tosser's turn
  std::size_t left = 0;
  for (const std::string& name : t.list("mail")) left += name.size() > 4 && name.substr(name.size() - 4) == ".pkt";
  ASSERT_EQ(left, 10u);

  const ProgramResult next = testing::runProgram({testing::pelnaBinary()}, mail.root, env);
  ASSERT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_NE(next.err.find(std::to_string(left) + " kept, their bundles are gone"), std::string::npos) << next.err;
  const Rows rows = testing::reportRows(testing::newestReport(mail));
  EXPECT_EQ(rows.at("UNO").received, 150 * left);
  EXPECT_EQ(rows.at("DOS").received, 150 * left);
}

TEST(KilledRun, ADamagedPacketInABundleDoesNotMultiplyItsNeighbours) {
  TempDir t;
  const MailDir mail(t);
  const std::string good = packet({packedMessage(kUser, "AREA:GOOD\rhola\r")});
  // Two packets of the same name (the second placed as p0000001.pkt), one without an 8.3
  // name, and a damaged one of 70 bytes.
  t.mkdir("src/x");
  t.mkdir("src/y");
  t.write("src/x/good.pkt", good);
  t.write("src/y/good.pkt", good);
  t.write("src/LongNamePacket.pkt", good);
  t.write("src/bad.pkt", std::string(70, 'x'));
  REQUIRE_TOOL("/usr/bin/zip");
  ASSERT_EQ(testing::runProgram({"/usr/bin/zip", "-q", t.at("mail/inbound/0000abcd.mo0"), "x/good.pkt", "y/good.pkt",
                                 "LongNamePacket.pkt", "bad.pkt"}, t.at("src")).status, 0);
  // The first run counts the good packets and sets the damaged one aside; the bundle is
  // then counted, and the next runs leave it alone.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const ProgramResult r = mail.run();
    EXPECT_EQ(r.status, run == 0 ? 3 : 0) << r.err;
    EXPECT_EQ(r.err.find("pelna: bad.pkt: damaged at byte 58") != std::string::npos, run == 0) << r.err;
  }
  EXPECT_EQ(t.list("mail/netmail"), std::vector<std::string>{"2.msg"});
  EXPECT_EQ(testing::reportRows(testing::newestReport(mail)), (Rows{{"NETMAIL (CO)", {1, 1}}, {"GOOD", {3, 3}}}));
  EXPECT_TRUE(t.exists("mail/bad.bad"));
  EXPECT_FALSE(t.exists("mail/bad.ba0")) << "the damaged packet is kept once";
  std::filesystem::remove(t.at("mail/inbound/0000abcd.mo0"));  // the tosser took the bundle
  const ProgramResult last = mail.run();
  EXPECT_EQ(last.status, 0) << last.out << last.err;
  EXPECT_EQ(last.out, testing::kBanner) << "no packet was left behind";
}

// Killed at each call that changes the report, its scratch file or the journal (before the
// call and after it), then run again: the mail of the bundle is in exactly one report, which
// is whole, and no part of a report is ever left under a message's name.
TEST(KilledRun, AtEachCallOfTheReportAndTheJournalTheMailIsInOneWholeReport) {
  REQUIRE_TOOL("/usr/bin/zip");
  TempDir source;
  writePackets(source, "src", "2c66");
  std::vector<std::string> zip{"/usr/bin/zip", "-q", "-j", source.at("00000000.mo0")};
  for (const std::string& f : source.list("src")) zip.push_back(source.at("src/" + f));
  ASSERT_EQ(testing::runProgram(zip, source.path()).status, 0);
  const auto layOut = [&](const TempDir& t) {
    const MailDir mail(t);
    t.mkdir("tmp");
    std::filesystem::copy_file(source.at("00000000.mo0"), t.at("mail/inbound/00000000.mo0"));
    return mail;
  };
  TempDir clean;
  const MailDir cleanMail = layOut(clean);
  ASSERT_EQ(cleanMail.run().status, 0);
  const Rows want = testing::reportRows(testing::newestReport(cleanMail));
  ASSERT_EQ(want.at("UNO").received, 20 * 300);
  const auto reports = [](const TempDir& t) {
    std::vector<std::string> names = t.list("mail/netmail");
    std::erase_if(names, [](const std::string& n) { return !n.ends_with(".msg"); });
    return names;
  };
  bool lastCallReached = false;
  for (int at = 1; !lastCallReached && at < 60; ++at) {
    for (const bool after : {false, true}) {
      SCOPED_TRACE("killed " + std::string(after ? "after" : "before") + " call " + std::to_string(at));
      TempDir t;
      const MailDir mail = layOut(t);
      std::vector<std::string> env{"COMSPEC=", "TMPDIR=" + t.at("tmp")};
      std::vector<std::string> killEnv = env;
      killEnv.insert(killEnv.end(), {std::string("LD_PRELOAD=") + PELNA_KILL_SHIM, "PELNA_KILL_PROGRAM=pelna",
                                     "PELNA_KILL_FILE=netmail/|pelna.j", "PELNA_KILL_AT=" + std::to_string(at)});
      if (after) killEnv.push_back("PELNA_KILL_AFTER=1");
      const ProgramResult killed = testing::runProgram({testing::pelnaBinary()}, mail.root, killEnv);
      if (killed.status != 128 + SIGKILL) {
        ASSERT_EQ(killed.status, 0) << killed.err;
        lastCallReached = true;
      }
      ASSERT_TRUE(noneLeftUnder(t.path()));
      for (const std::string& name : reports(t)) {
        EXPECT_EQ(testing::reportRows(t.read("mail/netmail/" + name)), want) << name << " is whole";
      }
      const ProgramResult next = testing::runProgram({testing::pelnaBinary()}, mail.root, env);
      ASSERT_EQ(next.status, 0) << next.out << next.err;
      const std::vector<std::string> names = reports(t);
      ASSERT_EQ(names.size(), 1u) << next.err;
      EXPECT_EQ(testing::reportRows(t.read("mail/netmail/" + names.front())), want);
      EXPECT_EQ(t.list("mail/netmail"), names) << "no scratch file is left";
    }
  }
  EXPECT_TRUE(lastCallReached) << "the run makes more calls than the test tries";
}

}  // namespace
}  // namespace pelna
