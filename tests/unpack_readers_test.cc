// pelna-unpack's children on the real binary: a tool that ends with the unpacker that
// started it, reader processes that hold only their channel and their memory limit and end
// with the run, and a reader killed between bundles started again for the next.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/stored_zip.h"
#include "testing/test_support.h"
#include "testing/tosser.h"
#include "testing/unpack_runs.h"

namespace pelna {
namespace {

namespace fs = std::filesystem;
using testing::layOut;
using testing::packetOf;
using testing::placed;
using testing::ProgramResult;
using testing::running;
using testing::storedZip;
using testing::TempDir;
using testing::threeBundles;
using testing::unpack;

TEST(Unpack, AToolEndsWithTheUnpackerThatStartedIt) {
  TempDir t;
  layOut(t);
  t.mkdir("bin");
  // An arj that says it started and then waits for ever.
  t.write("bin/arj", "#!/bin/sh\necho $$ > '" + t.at("arj.pid") + "'\nexec sleep 300\n");
  ::chmod(t.at("bin/arj").c_str(), 0755);
  fs::copy_file(testing::repoRoot() + "/demo/inbound/00001388.mo2", t.at("mail/inbound/00001388.mo2"));
  const testing::StartedProgram p = testing::startProgram(
      {testing::unpackProgram(), "inbound/*.*"}, t.at("mail"),
      {"TMPDIR=" + t.at("tmp"), "PATH=" + t.at("bin") + ":/usr/bin:/bin"}, t.at("unpack"));
  // The listing and the extraction both run arj, each writing the file anew: it is read
  // once, whole.
  std::string said;
  for (int i = 0; i < 500 && said.find('\n') == std::string::npos; ++i) {
    if (t.exists("arj.pid")) said = t.read("arj.pid");
    if (said.find('\n') == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(t.exists("arj.pid"));
  ASSERT_NE(said.find('\n'), std::string::npos) << said;
  const pid_t arj = std::stoi(said);
  ::kill(p.pid, SIGKILL);
  testing::finishProgram(p);
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ::kill(arj, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the tool outlived the unpacker";
  EXPECT_EQ(t.list("tmp").size(), 1u);  // its private directory, which the next run removes
  const ProgramResult r = unpack(t, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(t.list("tmp"), std::vector<std::string>{});
  EXPECT_EQ(r.status, testing::installed("/usr/bin/arj") ? 0 : 1) << r.err;
}

// The processes that `pid` started and that still run (not zombies).
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t c; in >> c;) children.push_back(c);
  }
  return children;
}

// The unpacker's reader processes: its children that run the unpacker's own program.
std::vector<pid_t> readersOf(pid_t unpacker) {
  const fs::path program = fs::canonical(fs::path(testing::unpackProgram()).parent_path() / "pelna-unpack-reader");
  std::vector<pid_t> readers;
  for (pid_t c : childrenOf(unpacker)) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(c) + "/exe", ec) == program) readers.push_back(c);
  }
  return readers;
}

// An arj that writes its process id into t/arj.COMMAND (arj.v for the listing, arj.e for
// the extraction, which run at once) and waits until t/go exists, then fails (exit status
// 3, an error to arj): the unpacker is held in the middle of its run, its readers started,
// for as long as the test likes.
void stallingArj(const TempDir& t) {
  t.mkdir("bin");
  t.write("bin/arj", "#!/bin/sh\necho $$ > '" + t.at("arj.") + "'\"$1\"\nwhile [ ! -e '" + t.at("go") +
                         "' ]; do sleep 0.01; done\nexit 3\n");
  ::chmod(t.at("bin/arj").c_str(), 0755);
  fs::copy_file(testing::repoRoot() + "/demo/inbound/00001388.mo2", t.at("mail/inbound/00001388.mo2"));
}

// Starts pelna-unpack on t's inbound with the stalling arj first on PATH, and waits until
// both arj processes run (so that no child of the unpacker is still on its way to become
// one); the unpacker's process.
testing::StartedProgram startStalled(const TempDir& t, const std::vector<std::string>& env = {}) {
  std::vector<std::string> full{"TMPDIR=" + t.at("tmp"), "PATH=" + t.at("bin") + ":/usr/bin:/bin"};
  full.insert(full.end(), env.begin(), env.end());
  const testing::StartedProgram p =
      testing::startProgram({testing::unpackProgram(), "inbound/*.*"}, t.at("mail"), full, t.at("unpack"));
  const auto written = [&](const std::string& name) { return t.exists(name) && t.read(name).find('\n') != std::string::npos; };
  for (int i = 0; i < 1000 && !(written("arj.v") && written("arj.e")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return p;
}

TEST(Unpack, ReadersHoldOnlyTheirChannelKeepTheirMemoryLimitAndEndWithTheRun) {
  const struct {
    const char* name;
    int signal;
  } rows[] = {{"stopped by SIGTERM", SIGTERM}, {"killed outright", SIGKILL}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    layOut(t);
    stallingArj(t);
    threeBundles(t, "mail/inbound");
    // One reader thread, whose reader reads the ZIPs and lives on while the thread holds the
    // ARJ bundle (a reader ends with its thread).
    const testing::StartedProgram p = startStalled(t, {"PELNA_UNPACK_MEMORY_MB=256"});
    ASSERT_TRUE(t.exists("arj.v") && t.exists("arj.e"));
    // The three ZIPs placed (before the stalled ARJ bundle): their reader runs, between
    // bundles, and a reader holds a bundle only while it reads it.
    for (int i = 0; i < 1000 && !(t.exists("mail/p1.pkt") && t.exists("mail/p2.pkt") && t.exists("mail/p3.pkt")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<pid_t> readers = readersOf(p.pid);
    EXPECT_FALSE(readers.empty()) << "the ZIP bundles were read by reader processes";
    ASSERT_TRUE(t.exists("mail/p3.pkt")) << "the ZIPs before the ARJ bundle were placed";
    // What this test's own process holds open, which a program it starts may inherit
    // (the test runner's descriptors): nothing of the unpacker's.
    std::set<std::string> outside;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      outside.insert(fs::read_symlink(e.path(), ec).string());
    }
    for (pid_t r : readers) {
      const std::string proc = "/proc/" + std::to_string(r);
      // A reader sets its memory limit as it starts (which under a sanitizer takes a
      // while): until then it holds only what it was started with.
      std::string space;
      for (int i = 0; i < 1000 && (space.empty() || space.find("unlimited") != std::string::npos); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream limits(proc + "/limits");
        for (std::string line; std::getline(limits, line);) {
          if (line.starts_with("Max address space")) space = line;
        }
      }
      EXPECT_NE(space, "");
      EXPECT_EQ(space.find("unlimited"), std::string::npos) << space;
      for (const auto& e : fs::directory_iterator(proc + "/fd")) {
        const std::string fd = e.path().filename().string();
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (fd == "0" || fd == "3") {
          EXPECT_TRUE(target.starts_with("socket:")) << "descriptor " << fd << ": " << target;
        } else if (fd != "1" && fd != "2") {
          EXPECT_EQ(outside.count(target), 1u) << "descriptor " << fd << " of a reader: " << target
                                               << " (no lock, token, bundle, stage file or other channel)";
        }
      }
    }
    ::kill(p.pid, row.signal);
    const ProgramResult r = testing::finishProgram(p);
    EXPECT_EQ(r.status, 128 + row.signal) << r.err;
    for (pid_t reader : readers) {
      bool gone = false;
      for (int i = 0; i < 500 && !gone; ++i) {
        gone = !running(reader);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(gone) << "reader " << reader << " outlived the unpacker";
    }
  }
}

TEST(Unpack, AReaderKilledBetweenBundlesIsStartedAgainForTheNext) {
  TempDir t;
  layOut(t);
  stallingArj(t);
  // One reader thread: a ZIP bundle, which starts its reader; the ARJ bundle, held; then
  // another ZIP bundle, which that thread's reader reads once it is started again.
  t.write("mail/inbound/00001000.mo0", storedZip({{"z.pkt", packetOf("Z")}}));
  t.write("mail/inbound/00002000.mo0", storedZip({{"a.pkt", packetOf("A")}}));
  const testing::StartedProgram p = startStalled(t, {"PELNA_UNPACK_MEMORY_MB=256"});
  ASSERT_TRUE(t.exists("arj.v") && t.exists("arj.e"));
  const std::vector<pid_t> readers = readersOf(p.pid);
  ASSERT_EQ(readers.size(), 1u);
  ::kill(readers[0], SIGKILL);
  for (int i = 0; i < 500 && running(readers[0]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  t.write("go", "");
  const ProgramResult r = testing::finishProgram(p);
  EXPECT_EQ(r.status, 1) << r.err;  // the held ARJ bundle fails; the ZIP does not
  EXPECT_NE(r.err.find("00001388.mo2: not unpacked"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("00002000.mo0"), std::string::npos) << r.err;
  EXPECT_EQ(placed(t), (std::vector<std::string>{"a.pkt", "z.pkt"}));
  EXPECT_EQ(t.read("mail/a.pkt"), packetOf("A"));
}

}  // namespace
}  // namespace pelna
