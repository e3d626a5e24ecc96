/*
 * Starts a tool with its input and output prepared, then follows it by its process number until it
 * is reaped. Looking for the end and reaping are separate steps: ended leaves the finished process
 * unreaped, so its number still belongs to it when reap kills the group. The destructor reaps a
 * tool that nobody reaped.
 */
#include "platform/tool_runs_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/access.h"
#include "platform/process.h"

namespace pelna {

namespace {

// A descriptor closed with its holder.
class Owned {
 public:
  explicit Owned(int fd) : fd_(fd) {}
  ~Owned() {
    if (fd_ >= 0) ::close(fd_);
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class PosixRunningTool : public RunningTool {
 public:
  // Without a pidfd ended_ is -1, and pause sleeps its full time instead of waking at the tool's
  // end.
  explicit PosixRunningTool(int pid) : pid_(pid), ended_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~PosixRunningTool() override {
    if (pid_ > 0) reap();
    if (ended_ >= 0) ::close(ended_);
  }
  PosixRunningTool(const PosixRunningTool&) = delete;
  PosixRunningTool& operator=(const PosixRunningTool&) = delete;

  bool ended(bool& lost) override {
    siginfo_t info{};
    // WNOWAIT keeps the exit status for reap to collect. With WNOHANG a tool still running also
    // gives 0, but leaves si_pid at 0, hence the comparison with pid_.
    const int seen = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    lost = seen < 0 && errno != EINTR;
    return seen == 0 && info.si_pid == pid_;
  }

  void pause(int milliseconds) override {
    // Woken when the tool ends, where the system gives a pidfd.
    if (ended_ >= 0) {
      pollfd p{ended_, POLLIN, 0};
      ::poll(&p, 1, milliseconds);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
  }

  // The group goes first, while its leader is not waited for and so its number not reused.
  int reap() override {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    const int status = waitForProcess(pid_);
    // Keeps the destructor from reaping again and signalling a number that may have passed to
    // another process.
    pid_ = -1;
    return status;
  }

 private:
  int pid_;
  int ended_;
};

}  // namespace

std::string PosixToolRunner::find(const std::string& name) { return findExecutable(name).value_or(""); }

std::unique_ptr<RunningTool> PosixToolRunner::start(const ToolStart& how, int& error) {
  Owned in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) {
    error = errno;
    return nullptr;
  }
  Owned out(::open(how.output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) {
    error = errno;
    return nullptr;
  }
  ProcessSetup setup;
  setup.directory = how.directory;
  // Standard output and error share one open file and so one offset; neither overwrites the
  // other's text.
  setup.descriptors = {{in.get(), 0}, {out.get(), 1}, {out.get(), 2}};
  setup.fileSizeLimit = how.fileSizeLimit;
  setup.cpuSecondsLimit = how.cpuSecondsLimit;
  setup.addressSpaceLimit = how.addressSpaceLimit;
  setup.ownProcessGroup = true;
  const int pid = startProcess(how.argv, setup, error);
  // On both ways out the Owned holders close this process's copies of the descriptors.
  if (pid < 0) return nullptr;
  return std::make_unique<PosixRunningTool>(pid);
}

}  // namespace pelna
