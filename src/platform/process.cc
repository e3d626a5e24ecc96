#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace pelna {

namespace {

// In the child, between fork and exec: only async-signal-safe calls. Ends the child with
// the errno value written to `report` when the program cannot be started.
[[noreturn]] void becomeProgram(char* const* args, char* const* env, const ProcessSetup& setup, pid_t parent,
                                bool searchPath, int report) {
  // The child ends with us, also when we are killed; and if we are gone already, now.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
  for (const auto& [ours, theirs] : setup.descriptors) {
    if (ours == theirs) {
      const int flags = ::fcntl(ours, F_GETFD);
      if (flags >= 0) ::fcntl(ours, F_SETFD, flags & ~FD_CLOEXEC);
    } else if (::dup2(ours, theirs) < 0) {
      break;
    }
  }
  if (setup.directory.empty() || ::chdir(setup.directory.c_str()) == 0) {
    if (searchPath) {
      ::execvpe(args[0], args, env);
    } else {
      ::execve(args[0], args, env);
    }
  }
  const int err = errno;
  while (::write(report, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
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
  char* const* const env = setup.environment != nullptr ? envp.data() : environ;
  const bool searchPath = argv.at(0).find('/') == std::string::npos;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    becomeProgram(args.data(), env, setup, parent, searchPath, report[1]);
  }
  ::close(report[1]);
  if (pid < 0) {
    error = errno;
    ::close(report[0]);
    return -1;
  }
  // The pipe closes at the exec: nothing read means the program runs.
  int childError = 0;
  ssize_t got;
  while ((got = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof childError)) {
    waitForProcess(pid);
    error = childError;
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
