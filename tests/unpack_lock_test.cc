// pelna-unpack's runs beside one another, on the real binary: what a killed run left,
// removed when no one holds its lock; a run killed at any moment then run again; a run in
// another PID namespace; two at once in one mail directory; a second that waits for the
// lock or says why.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testing/kill_moments.h"
#include "testing/stored_zip.h"
#include "testing/test_support.h"
#include "testing/tosser.h"
#include "testing/unpack_runs.h"

namespace pelna {
namespace {

namespace fs = std::filesystem;
using testing::journalNames;
using testing::kPacket;
using testing::layOut;
using testing::manyBundles;
using testing::packetOf;
using testing::placed;
using testing::placedBytes;
using testing::ProgramResult;
using testing::storedZip;
using testing::TempDir;
using testing::unpack;
using testing::ZipEntry;

TEST(Unpack, WhatAKilledRunLeftIsRemovedWhenNoOneHoldsItsLock) {
  TempDir t;
  layOut(t);
  const std::string dead = "00000000000dead0", live = "00000000000a11e0", lost = "000000000000105e";
  const std::string random = ".0123456789abcdef";
  t.write("mail/.pelna-unpack." + dead, "");  // a token no one holds
  t.write("mail/.pelna-unpack." + live, "");  // a token held below
  t.write("mail/.pelna-unpack." + dead + random, "stage");
  t.write("mail/.pelna-unpack." + live + random, "stage");
  t.write("mail/.pelna-unpack." + lost + random, "stage");  // its token is gone
  t.write("mail/.pelna-unpack." + dead + ".notrandom", "someone else's");
  t.write("mail/.pelna-unpack.123.0123456789abcdef", "an old version's");
  t.write("tmp/pelna-unpack." + dead + random + "/out/x.pkt", "private");
  t.write("tmp/pelna-unpack." + live + random + "/out/x.pkt", "private");
  t.write("tmp/pelna-unpack." + dead + ".XXXXXX/x", "the old script's");
  t.write("tmp/pelna-unpack." + dead + ".fedcba9876543210", "a file, not a directory");
  const int token = ::open(t.at("mail/.pelna-unpack." + live).c_str(), O_RDONLY | O_CLOEXEC);
  const int dir = ::open(t.at("tmp/pelna-unpack." + live + random).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(token, LOCK_EX), 0);
  ASSERT_EQ(::flock(dir, LOCK_EX), 0);
  t.write("mail/inbound/2a93cf00.pkt", kPacket);
  const ProgramResult r = unpack(t);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> mail{".pelna-unpack." + dead + ".notrandom", ".pelna-unpack.123.0123456789abcdef",
                                ".pelna-unpack." + live, ".pelna-unpack." + live + random, "2a93cf00.pkt"};
  std::vector<std::string> tmp{"pelna-unpack." + dead + ".XXXXXX", "pelna-unpack." + dead + ".fedcba9876543210",
                               "pelna-unpack." + live + random};
  std::sort(mail.begin(), mail.end());
  std::sort(tmp.begin(), tmp.end());
  EXPECT_EQ(placed(t), mail);
  EXPECT_EQ(t.list("tmp"), tmp);
  ::close(token);
  ::close(dir);
}

// Bundles for the killed runs: 40 packets of 256 KiB, two bundles with packets of the same
// names (so that counter names are placed), and an ARJ bundle when arj is there.
void killedRunInbound(const TempDir& t) {
  std::vector<ZipEntry> big;
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x.pkt", 0x2a930000 + i);
    big.push_back({name, packetOf("BIG" + std::to_string(i)) + std::string(256 << 10, static_cast<char>('a' + i % 26))});
  }
  t.write("mail/inbound/00000001.mo0", storedZip(big));
  t.write("mail/inbound/00000002.mo0", storedZip({{"same.pkt", packetOf("ONE")}, {"other.pkt", packetOf("TWO")}}));
  t.write("mail/inbound/00000003.mo0", storedZip({{"same.pkt", packetOf("THREE")}, {"x y.pkt", packetOf("FOUR")}}));
  if (testing::installed("/usr/bin/arj")) {
    fs::copy_file(testing::repoRoot() + "/demo/inbound/00001388.mo2", t.at("mail/inbound/00001388.mo2"));
  }
}

TEST(Unpack, ARunKilledAtAnyMomentThenRunAgainPlacesWhatOneRunPlaces) {
  TempDir clean;
  layOut(clean);
  killedRunInbound(clean);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(unpack(clean).status, 0);
  const auto took = std::chrono::steady_clock::now() - start;
  const std::map<std::string, std::string> want = placedBytes(clean);
  ASSERT_EQ(want.size(), 40u + 4u + (testing::installed("/usr/bin/arj") ? 1u : 0u));

  for (const testing::KillMoment& moment : testing::killMoments(took, 20, 20)) {
    SCOPED_TRACE(moment.name);
    TempDir t;
    layOut(t);
    killedRunInbound(t);
    const ProgramResult killed = testing::killAt(moment, {testing::unpackProgram(), "inbound/*.*"}, t.at("mail"),
                                                 {"TMPDIR=" + t.at("tmp")}, t.at("killed"));
    if (moment.signal == SIGTERM && killed.status == 128 + SIGTERM) {
      // Stopped cleanly: what it placed stays, nothing else of it does.
      std::vector<std::string> names = placed(t);
      EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }));
      EXPECT_EQ(testing::withoutSanitizerFiles(t.list("tmp")), std::vector<std::string>{});
    }
    const ProgramResult r = unpack(t);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(placedBytes(t), want);
    EXPECT_EQ(testing::withoutSanitizerFiles(t.list("tmp")), std::vector<std::string>{});
  }
}

TEST(Unpack, ARunInAnotherPidNamespaceKeepsItsPrivateDirectory) {
  if (testing::runProgram({"/usr/bin/unshare", "--pid", "--fork", "/bin/true"}, "/").status != 0 &&
      testing::runProgram({"/usr/bin/unshare", "--user", "--map-root-user", "--pid", "--fork", "/bin/true"}, "/").status != 0) {
    GTEST_SKIP() << "no PID namespace can be made here";
  }
  const bool asRoot = testing::runProgram({"/usr/bin/unshare", "--pid", "--fork", "/bin/true"}, "/").status == 0;
  TempDir t;
  layOut(t);
  t.mkdir("other");
  t.mkdir("other/inbound");
  t.mkdir("bin");
  // An arj that lists one packet, writes it, says so, and waits for the word to end.
  t.write("bin/arj", "#!/bin/sh\ncase \"$1\" in\nv) echo '001) a.pkt' ;;\ne) echo packet > a.pkt; : > '" +
                         t.at("started") + "'\n  while [ ! -e '" + t.at("go") + "' ]; do sleep 0.01; done ;;\nesac\n");
  ::chmod(t.at("bin/arj").c_str(), 0755);
  t.write("mail/inbound/00000001.mo0", std::string("\x60\xea", 2) + std::string(100, 'x'));
  // And a ZIP, for a reader process of an unpacker that is the namespace's first process.
  t.write("mail/inbound/00000002.mo0", storedZip({{"b.pkt", packetOf("B")}}));
  std::vector<std::string> argv{"/usr/bin/unshare"};
  if (!asRoot) argv.insert(argv.end(), {"--user", "--map-root-user"});
  argv.insert(argv.end(), {"--pid", "--fork", testing::unpackProgram(), "inbound/*.*"});
  const testing::StartedProgram inside = testing::startProgram(
      argv, t.at("mail"), {"TMPDIR=" + t.at("tmp"), "PATH=" + t.at("bin") + ":/usr/bin:/bin"}, t.at("inside"));
  for (int i = 0; i < 3000 && !t.exists("started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(t.exists("started")) << "the run in the namespace did not reach its tool";
  ASSERT_EQ(t.list("tmp").size(), 1u);
  // A run outside, in another mail directory, sharing TMPDIR: its cleanup leaves the
  // private directory that the run inside holds.
  const ProgramResult outside =
      testing::runProgram({testing::unpackProgram(), "inbound/*.*"}, t.at("other"), {"TMPDIR=" + t.at("tmp")});
  EXPECT_EQ(outside.status, 0) << outside.err;
  EXPECT_EQ(t.list("tmp").size(), 1u);
  t.write("go", "");
  const ProgramResult r = testing::finishProgram(inside);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(placed(t), (std::vector<std::string>{"a.pkt", "b.pkt"}));
  EXPECT_EQ(t.list("tmp"), std::vector<std::string>{});
}

TEST(Unpack, TwoAtOnceInOneMailDirectoryPlaceWhatOnePlaces) {
  TempDir one, two;
  layOut(one);
  layOut(two);
  manyBundles(one, 40);
  manyBundles(two, 40);
  ASSERT_EQ(unpack(one, {"PELNA_UNPACK_LIMIT_MB=1024"}).status, 1);
  const std::vector<std::string> env{"TMPDIR=" + two.at("tmp")};
  const testing::StartedProgram a =
      testing::startProgram({testing::unpackProgram(), "inbound/*.*"}, two.at("mail"), env, two.at("a"));
  const testing::StartedProgram b =
      testing::startProgram({testing::unpackProgram(), "inbound/*.*"}, two.at("mail"), env, two.at("b"));
  const ProgramResult ra = testing::finishProgram(a), rb = testing::finishProgram(b);
  EXPECT_EQ(ra.status, 1);
  EXPECT_EQ(rb.status, 1);
  // One after the other: the second finds the first's journal, deletes its packets (their
  // bundles are here) and places them again.
  EXPECT_EQ(placedBytes(two), placedBytes(one));
  EXPECT_EQ(journalNames(two), journalNames(one));
}

TEST(Unpack, ASecondUnpackerWaitsForTheLockOrSaysWhy) {
  TempDir t;
  layOut(t);
  t.write("mail/inbound/2a93cf00.pkt", kPacket);
  t.write("mail/pelna.lck", "");
  const int held = ::open(t.at("mail/pelna.lck").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const ProgramResult refused = unpack(t, {"PELNA_LOCK_WAIT=0"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("pelna-unpack: another run still holds " + t.at("mail") +
                             "/pelna.lck after 0 s (PELNA_LOCK_WAIT); nothing unpacked\n"),
            std::string::npos) << refused.err;
  EXPECT_EQ(placed(t), std::vector<std::string>{});
  // Without a bound on the wait, it waits and then does its job.
  // Told of a descriptor that is not the lock (a program between pelna and it), it says so.
  const testing::StartedProgram waiting = testing::startProgram(
      {testing::unpackProgram(), "inbound/*.*"}, t.at("mail"), {"TMPDIR=" + t.at("tmp"), "PELNA_LOCK_FD=2"}, t.at("waiting"));
  for (int i = 0; i < 3000 && t.read("waiting.err").find("unpack command") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(t.read("waiting.err"),
            "pelna-unpack: another run works in " + t.at("mail") + " (it holds pelna.lck); waiting for it to end\n"
            "pelna-unpack: pelna's lock did not reach it (PELNA_LOCK_FD): pelna hands it to pelna-unpack alone, so make "
            "pelna-unpack itself the unpack command, not a program that starts it\n");
  EXPECT_EQ(placed(t), std::vector<std::string>{});
  ::close(held);
  const ProgramResult r = testing::finishProgram(waiting);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(placed(t), std::vector<std::string>{"2a93cf00.pkt"});
}

}  // namespace
}  // namespace pelna
