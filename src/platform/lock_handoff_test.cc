// The mail directory's lock from program to program: who may take it over, what names the
// descriptor and the wait, and that it reaches the one program it is handed on to.

#include "platform/lock_handoff.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/commands_posix.h"
#include "platform/console_posix.h"
#include "platform/process.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

using namespace std::chrono_literals;

bool closesOnExec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// A descriptor open on `path`, closed with it.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0600)) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }
  std::string named() const { return std::to_string(fd_); }

 private:
  int fd_;
};

TEST(LockHandoff, OnlyAProgramNamedPelnaUnpackMayTakeTheLockOver) {
  const struct {
    const char* program;
    bool want;
  } rows[] = {
      {"pelna-unpack", true},
      {"/usr/bin/pelna-unpack", true},
      {"./pelna-unpack", true},
      {"../bin/pelna-unpack", true},
      {"", false},
      {"sh", false},
      {"unpack", false},
      {"PELNA-UNPACK", false},                 // the name is Linux's, spelled exactly
      {"pelna-unpack.sh", false},              // a script that starts it would keep the lock
      {"pelna-unpack-reader", false},
      {"my-pelna-unpack", false},
      {"/opt/pelna-unpack/run", false},        // a folder of that name is not the program
      {"/usr/bin/pelna-unpack/", false},
      {"bin\\pelna-unpack", false},            // a DOS path the interpreter could not resolve
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("program '") + row.program + "'");
    EXPECT_EQ(mayTakeHandedLock(row.program), row.want);
  }
}

TEST(LockHandoff, TheDescriptorIsNamedBySixDigitsAtMost) {
  const struct {
    const char* setting;
    std::optional<int> want;
  } rows[] = {
      {nullptr, std::nullopt}, {"", std::nullopt},       {"3", 3},
      {"000003", 3},           {"999999", 999999},       {"1234567", std::nullopt},
      {"-1", std::nullopt},    {"3a", std::nullopt},     {" 3", std::nullopt},
      {"3 ", std::nullopt},    {"0x3", std::nullopt},    {"+3", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("PELNA_LOCK_FD '") + (row.setting != nullptr ? row.setting : "(unset)") + "'");
    EXPECT_EQ(handedLockDescriptor(row.setting), row.want);
  }
}

TEST(LockHandoff, TheWaitIsWholeSecondsTenMinutesWhenUnset) {
  const struct {
    const char* setting;
    std::optional<std::chrono::milliseconds> want;
  } rows[] = {
      {nullptr, 600s},          {"", 600s},           {"0", 0s},
      {"5", 5s},                {"600", 600s},        {"999999999", 999999999s},
      {"1000000000", std::nullopt}, {"-5", std::nullopt}, {"5s", std::nullopt},
      {" 5", std::nullopt},     {"1.5", std::nullopt}, {"ten", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("PELNA_LOCK_WAIT '") + (row.setting != nullptr ? row.setting : "(unset)") + "'");
    EXPECT_EQ(lockWaitSetting(row.setting), row.want);
  }
}

TEST(LockHandoff, TheInterpreterHandsItOnToPelnaUnpackAloneAndKeepsItFromTheRest) {
  testing::TempDir t;
  const struct {
    const char* program;
    bool wantHandedOn;
  } rows[] = {
      {"/usr/bin/pelna-unpack", true},
      {"pelna-unpack", true},
      {"/bin/sh", false},
      {"./unpack.sh", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.program);
    const OpenFile lock(t.at("pelna.lck"));
    ASSERT_GE(lock.fd(), 0);
    ASSERT_EQ(::fcntl(lock.fd(), F_SETFD, 0), 0);  // as a program finds it handed down
    ProcessSetup setup;
    EXPECT_EQ(handOnLock(lock.named().c_str(), row.program, setup), lock.fd());
    EXPECT_TRUE(closesOnExec(lock.fd()));  // no program gets it but under its own number
    using Handed = std::vector<std::pair<int, int>>;
    const Handed want = row.wantHandedOn ? Handed{{lock.fd(), lock.fd()}} : Handed{};
    EXPECT_EQ(setup.descriptors, want);
  }
}

TEST(LockHandoff, NothingIsHandedOnWithoutAnOpenDescriptor) {
  const char* rows[] = {nullptr, "", "999999", "12x"};
  for (const char* setting : rows) {
    SCOPED_TRACE(setting != nullptr ? setting : "(unset)");
    ProcessSetup setup;
    EXPECT_EQ(handOnLock(setting, "pelna-unpack", setup), -1);
    EXPECT_TRUE(setup.descriptors.empty());
  }
}

TEST(LockHandoff, TheHolderHandsItDownUnderItsNumberNamedOnceInTheEnvironment) {
  ASSERT_EQ(::setenv(kRunLockVariable, "77", 1), 0);  // a stale one from pelna's own start
  ProcessSetup setup;
  std::vector<std::string> environment;
  handDownLock(5, setup, environment);
  ::unsetenv(kRunLockVariable);
  EXPECT_EQ(setup.environment, &environment);
  EXPECT_EQ(setup.descriptors, (std::vector<std::pair<int, int>>{{5, 5}}));
  const auto named = std::count_if(environment.begin(), environment.end(), [](const std::string& e) {
    return e.rfind(std::string(kRunLockVariable) + "=", 0) == 0;
  });
  EXPECT_EQ(named, 1);
  EXPECT_NE(std::find(environment.begin(), environment.end(), std::string(kRunLockVariable) + "=5"), environment.end());
  if (const char* path = std::getenv("PATH")) {
    EXPECT_NE(std::find(environment.begin(), environment.end(), std::string("PATH=") + path), environment.end());
  }
}

// Runs `program` (a shell under some name) with `setup`; its exit status, 0 when the
// descriptor `fd` is open in it.
int seesDescriptor(const std::string& program, ProcessSetup setup, int fd) {
  int error = 0;
  const int pid = startProcess({program, "-c", "[ -e /proc/self/fd/" + std::to_string(fd) + " ]"}, setup, error);
  return pid < 0 ? -1 : waitForProcess(pid);
}

TEST(LockHandoff, TheLockReachesTheProgramItIsHandedOnToAndNoOther) {
  testing::TempDir t;
  ASSERT_EQ(::symlink("/bin/sh", t.at("pelna-unpack").c_str()), 0);
  ASSERT_EQ(::symlink("/bin/sh", t.at("unpack.sh").c_str()), 0);
  const struct {
    const char* program;
    int wantStatus;
  } rows[] = {{"pelna-unpack", 0}, {"unpack.sh", 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.program);
    const OpenFile lock(t.at("pelna.lck"));
    ASSERT_EQ(::fcntl(lock.fd(), F_SETFD, 0), 0);
    ProcessSetup setup;
    const int handed = handOnLock(lock.named().c_str(), t.at(row.program), setup);
    ASSERT_EQ(handed, lock.fd());
    EXPECT_EQ(seesDescriptor(t.at(row.program), setup, lock.fd()), row.wantStatus);
  }
}

TEST(LockHandoff, TheCommandRunnerHandsItDownToTheInterpreter) {
  testing::TempDir t;
  // The interpreter ends with 7 when it holds the descriptor its environment names.
  t.write("interpreter.sh", "#!/bin/sh\n[ -n \"$PELNA_LOCK_FD\" ] && [ -e \"/proc/self/fd/$PELNA_LOCK_FD\" ] && exit 7\nexit 3\n");
  ASSERT_EQ(::chmod(t.at("interpreter.sh").c_str(), 0755), 0);
  ::setenv("COMSPEC", t.at("interpreter.sh").c_str(), 1);
  ::unsetenv(kRunLockVariable);
  const OpenFile lock(t.at("pelna.lck"));
  ASSERT_EQ(::fcntl(lock.fd(), F_SETFD, FD_CLOEXEC), 0);  // as takeRunLock holds it
  PosixConsole console;
  PosixCommandRunner commands(console);
  EXPECT_EQ(commands.run("UNPACK"), 3);
  commands.handDownLock(lock.fd());
  EXPECT_EQ(commands.run("UNPACK"), 7);
  EXPECT_EQ(std::getenv(kRunLockVariable), nullptr);  // named for the commands, not set here
  ::unsetenv("COMSPEC");
}

TEST(LockHandoff, OnlyTheMailDirectorysOwnLockIsTakenOver) {
  testing::TempDir t;
  t.write("pelna.lck", "");
  t.write("other.lck", "");
  const struct {
    const char* what;
    const char* opened;  // the file the handed descriptor is open on
    bool heldElsewhere;  // another open file of it holds the lock
    bool heldHere;       // the handed descriptor holds it already
    bool want;
  } rows[] = {
      {"the holder's own descriptor", "pelna.lck", false, true, true},
      {"a free lock, taken now", "pelna.lck", false, false, true},
      {"held by another run", "pelna.lck", true, false, false},
      {"another file", "other.lck", false, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const OpenFile handed(t.at(row.opened));
    const OpenFile other(t.at("pelna.lck"));
    ASSERT_GE(handed.fd(), 0);
    ASSERT_EQ(::fcntl(handed.fd(), F_SETFD, 0), 0);
    if (row.heldHere) {
      ASSERT_EQ(::flock(handed.fd(), LOCK_EX | LOCK_NB), 0);
    }
    if (row.heldElsewhere) {
      ASSERT_EQ(::flock(other.fd(), LOCK_EX | LOCK_NB), 0);
    }
    EXPECT_EQ(inheritLock(handed.named().c_str(), t.at("pelna.lck")), row.want);
    if (row.want) {
      EXPECT_TRUE(closesOnExec(handed.fd()));  // never passed on to the archivers
      EXPECT_NE(::flock(other.fd(), LOCK_EX | LOCK_NB), 0);
    }
  }
  EXPECT_FALSE(inheritLock(nullptr, t.at("pelna.lck")));
  EXPECT_FALSE(inheritLock("999999", t.at("pelna.lck")));
}

}  // namespace
}  // namespace pelna
