/*
 * Starts real programs through startProcess and has them describe themselves: cat, ls and sh print
 * their own entries under /proc, and the tests parse that text. Where the output matters,
 * runCapturing gives the program an unnamed file as standard output, waits for it and hands back
 * text and status. The tests for failed starts and for the end of the starting thread call
 * startProcess directly, since there the returned id, error or wait result is what counts.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace pelna {
namespace {

// What a program started with `setup` wrote to its standard output, and its exit status.
struct Ran {
  // Stays -1 when nothing was started; waitForProcess gives no negative value, so the two cannot
  // be confused.
  int status = -1;
  std::string out;
};

Ran runCapturing(const std::vector<std::string>& argv, ProcessSetup setup) {
  char name[] = "/tmp/pelna-process-test-XXXXXX";
  // A file takes any amount of output with no reader at work, so waiting first and reading
  // afterwards cannot deadlock as a full pipe would. Close-on-exec keeps this number out of the
  // program, which sees only the copy at 1.
  const int out = ::mkostemp(name, O_CLOEXEC);
  ::unlink(name);
  // `setup` is a copy, so the caller's list stays as it was.
  setup.descriptors.emplace_back(out, 1);
  int error = 0;
  const int pid = startProcess(argv, setup, error);
  Ran ran;
  if (pid > 0) ran.status = waitForProcess(pid);
  char buffer[4096];
  // The program wrote through a duplicate that shares this file offset, so it now stands after the
  // output and must go back to 0 before reading.
  ssize_t got;
  ::lseek(out, 0, SEEK_SET);
  while ((got = ::read(out, buffer, sizeof buffer)) > 0) ran.out.append(buffer, static_cast<std::size_t>(got));
  ::close(out);
  return ran;
}

// The line of /proc/PID/status that starts with `field`, as printed by the program.
std::string field(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
  }
  return "(missing)";
}

// The text from field() still begins with the tab after the colon; strtoull skips it.
unsigned long long mask(const std::string& hex) { return std::strtoull(hex.c_str(), nullptr, 16); }

// Only its address matters: being neither SIG_DFL nor SIG_IGN, it makes SIGUSR1 a caught signal.
void ignoreUsr1(int) {}

TEST(Process, AProgramStartsWithTheCallersMaskAndNoneOfItsHandlers) {
  struct sigaction action {};
  action.sa_handler = ignoreUsr1;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &old), 0);
  // The mask belongs to the thread, hence thread-self, and it is read while SIGUSR2 is still
  // blocked.
  std::ifstream self("/proc/thread-self/status");
  const std::string ours((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  const Ran ran = runCapturing({"/bin/cat", "/proc/self/status"}, {});
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::sigaction(SIGUSR1, &before, nullptr);
  ASSERT_EQ(ran.status, 0);
  // Signal n is bit n-1 in these masks: where SIGUSR1 is 10, its bit is 0x200.
  const unsigned long long usr1 = 1ULL << (SIGUSR1 - 1), usr2 = 1ULL << (SIGUSR2 - 1);
  EXPECT_EQ(mask(field(ran.out, "SigCgt")) & usr1, 0u) << ran.out;
  EXPECT_EQ(mask(field(ran.out, "SigBlk")) & usr2, usr2) << ran.out;
  // The whole mask is compared because startChild blocks every signal around vfork; a child that
  // did not restore the caller's mask would show far more than SIGUSR2.
  EXPECT_EQ(field(ran.out, "SigBlk"), field(ours, "SigBlk"));
}

TEST(Process, AProgramHasOnlyTheDescriptorsItIsGiven) {
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  // F_DUPFD_CLOEXEC takes the lowest free number from the given one up, so the test needs 41 and
  // 51 to be free and asserts that below.
  const int given = ::fcntl(null, F_DUPFD_CLOEXEC, 41), kept = ::fcntl(null, F_DUPFD_CLOEXEC, 51);
  ::close(null);
  ASSERT_EQ(given, 41);
  ASSERT_EQ(kept, 51);
  // The two pairs take different paths: dup2 to 7 yields a copy without close-on-exec, while {41,
  // 41} needs the flag cleared by fcntl, as dup2 onto itself changes nothing. 51 is in no pair and
  // closes at the exec.
  const Ran ran = runCapturing({"/bin/ls", "/proc/self/fd"}, {"", {{given, 7}, {given, given}}});
  ::close(given);
  ::close(kept);
  ASSERT_EQ(ran.status, 0);
  std::istringstream names(ran.out);
  std::set<int> open;
  for (std::string n; names >> n;) open.insert(std::atoi(n.c_str()));
  EXPECT_TRUE(open.count(7)) << ran.out;
  EXPECT_TRUE(open.count(given)) << ran.out;
  EXPECT_FALSE(open.count(kept)) << ran.out;
}

TEST(Process, AProgramRunsInItsDirectoryUnderItsFileSizeLimit) {
  ProcessSetup setup;
  setup.directory = "/proc";
  setup.fileSizeLimit = 4096;
  // "sh" has no slash, so this start also goes through the PATH search.
  const Ran ran = runCapturing({"sh", "-c", "pwd; grep 'Max file size' /proc/self/limits"}, setup);
  ASSERT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out.substr(0, ran.out.find('\n')), "/proc");
  EXPECT_NE(ran.out.find("4096                 4096"), std::string::npos) << ran.out;
}

TEST(Process, AProgramLeadsAProcessGroupOfItsOwnUnderItsCpuAndMemoryLimits) {
  ProcessSetup setup;
  setup.cpuSecondsLimit = 7;
  setup.addressSpaceLimit = 1LL << 30;
  setup.ownProcessGroup = true;
  // The shell expands $$ to its own id, so cut and grep, which are its children, read the shell's
  // entries and not their own. Field 5 of stat is the process group.
  const Ran ran = runCapturing({"sh", "-c",
                                "echo $$; cut -d' ' -f5 /proc/$$/stat; grep 'Max cpu time' /proc/$$/limits; "
                                "grep 'Max address space' /proc/$$/limits"},
                               setup);
  ASSERT_EQ(ran.status, 0);
  std::istringstream lines(ran.out);
  std::string pid, group, cpu, memory;
  std::getline(lines, pid);
  std::getline(lines, group);
  std::getline(lines, cpu);
  std::getline(lines, memory);
  EXPECT_EQ(group, pid) << ran.out;
  EXPECT_NE(std::to_string(::getpgrp()), group);
  // The hard limit is one second above the soft one, 7 and 8, so that SIGXCPU comes before
  // SIGKILL.
  EXPECT_NE(cpu.find("7                    8"), std::string::npos) << ran.out;
  EXPECT_NE(memory.find("1073741824           1073741824"), std::string::npos) << ran.out;
}

TEST(Process, AProgramThatCannotRunGivesItsErrorAndNoProcess) {
  struct {
    std::vector<std::string> argv;
    ProcessSetup setup;
    // The rows fail at different steps of the child: exec by path, exec by PATH search, exec of a
    // file without execute permission, chdir, and dup2 from a descriptor that is not open.
    int want;
  } rows[] = {
      {{"/nonexistent/program"}, {}, ENOENT},
      {{"pelna-no-such-program-anywhere"}, {}, ENOENT},
      {{"/proc/self/status"}, {}, EACCES},
      {{"/bin/true"}, {"/nonexistent/directory", {}}, ENOENT},
      {{"/bin/true"}, {"", {{999, 3}}}, EBADF},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argv[0] + " in " + row.setup.directory);
    int error = 0;
    EXPECT_EQ(startProcess(row.argv, row.setup, error), -1);
    EXPECT_EQ(error, row.want);
  }
}

TEST(Process, AProgramEndsWithTheThreadThatStartedIt) {
  int pid = -1;
  // The parent-death signal follows the thread that started the program, not the process, so the
  // end of this thread is enough.
  std::thread starter([&] {
    int error = 0;
    pid = startProcess({"/bin/sleep", "30"}, {}, error);
  });
  starter.join();
  ASSERT_GT(pid, 0);
  // Left alone, sleep would exit with 0 after 30 seconds; killed, it gives 128 + 9 = 137.
  EXPECT_EQ(waitForProcess(pid), 128 + SIGKILL);
}

}  // namespace
}  // namespace pelna
