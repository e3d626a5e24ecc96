#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace pelna {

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
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The program ends with the thread that started it, also when that is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int failed = 0;
    if (::getppid() != parent) ::_exit(127);
    for (const auto& [ours, theirs] : setup.descriptors) {
      if (ours == theirs ? ::fcntl(ours, F_SETFD, 0) != 0 : ::dup2(ours, theirs) < 0) failed = errno;
    }
    if (failed == 0 && !setup.directory.empty() && ::chdir(setup.directory.c_str()) != 0) failed = errno;
    if (failed == 0 && setup.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) failed = errno;
    }
    if (failed == 0) {
      if (search) {
        ::execvpe(args[0], args.data(), env);
      } else {
        ::execve(args[0], args.data(), env);
      }
      failed = errno;
    }
    while (::write(report[1], &failed, sizeof failed) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::close(report[1]);
  if (pid < 0) {
    error = errno;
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
