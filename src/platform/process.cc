#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace pelna {

namespace {

/// What the child needs, all of it prepared before the start: the child shares the caller's
/// memory until it executes the program, so it allocates nothing and changes nothing of it.
struct Start {
  const ProcessSetup* setup;
  char* const* args;
  char* const* env;
  bool search;
  pid_t parent;
  int report;
  const sigset_t* mask;
};

/// The child's side, up to the program: it runs on the caller's stack while the caller waits.
[[noreturn]] __attribute__((noinline)) void becomeProgram(const Start& start) {
  // No handler of ours may run in the child: it would run on the caller's memory.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN) {
      action = {};
      action.sa_handler = SIG_DFL;
      ::sigaction(signal, &action, nullptr);
    }
  }
  ::pthread_sigmask(SIG_SETMASK, start.mask, nullptr);
  // The program ends with the thread that started it, also when that is killed.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  int failed = 0;
  if (::getppid() != start.parent) ::_exit(127);
  for (const auto& [ours, theirs] : start.setup->descriptors) {
    if (ours == theirs ? ::fcntl(ours, F_SETFD, 0) != 0 : ::dup2(ours, theirs) < 0) failed = errno;
  }
  if (failed == 0 && !start.setup->directory.empty() && ::chdir(start.setup->directory.c_str()) != 0) failed = errno;
  if (failed == 0 && start.setup->fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(start.setup->fileSizeLimit), static_cast<rlim_t>(start.setup->fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) failed = errno;
  }
  if (failed == 0 && start.setup->addressSpaceLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(start.setup->addressSpaceLimit), static_cast<rlim_t>(start.setup->addressSpaceLimit)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) failed = errno;
  }
  if (failed == 0 && start.setup->cpuSecondsLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(start.setup->cpuSecondsLimit), static_cast<rlim_t>(start.setup->cpuSecondsLimit + 1)};
    if (::setrlimit(RLIMIT_CPU, &limit) != 0) failed = errno;
  }
  if (failed == 0 && start.setup->ownProcessGroup && ::setpgid(0, 0) != 0) failed = errno;
  if (failed == 0) {
    if (start.search) {
      ::execvpe(start.args[0], start.args, start.env);
    } else {
      ::execve(start.args[0], start.args, start.env);
    }
    failed = errno;
  }
  while (::write(start.report, &failed, sizeof failed) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

/// Starts the child without copying the caller's page tables: the caller waits until the
/// child has executed its program or ended. Every signal stays blocked in between.
__attribute__((noinline)) pid_t startChild(const Start& start) {
  sigset_t all;
  ::sigfillset(&all);
  sigset_t before;
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  Start withMask = start;
  withMask.mask = &before;
  const pid_t pid = ::vfork();
  if (pid == 0) becomeProgram(withMask);
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return pid;
}

}  // namespace

int startProcess(const std::vector<std::string>& argv, const ProcessSetup& setup, int& error) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (setup.environment != nullptr) {
    for (const std::string& e : *setup.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  char** const env = setup.environment != nullptr ? envp.data() : environ;
  const bool search = argv.at(0).find('/') == std::string::npos;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  const pid_t pid = startChild({&setup, args.data(), env, search, ::getpid(), report[1], nullptr});
  const int started = errno;
  ::close(report[1]);
  if (pid < 0) {
    error = started;
    ::close(report[0]);
    return -1;
  }
  int failed = 0;
  ssize_t got;
  while ((got = ::read(report[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    error = failed;
    return -1;
  }
  error = 0;
  return pid;
}

int waitForProcess(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return exitStatusOf(status);
}

int exitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return 128 + (WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0);
}

}  // namespace pelna
