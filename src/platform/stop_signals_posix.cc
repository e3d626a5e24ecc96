/*
 * Carries a stop signal out of signal context: the handler writes its number as one byte into a
 * pipe, and the watcher thread blocked on the other end calls onStop. The same pipe ends the
 * watch, as release writes a zero byte, which is no signal's number.
 */
#include "platform/stop_signals_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace pelna {

namespace {

// Global because a handler is given nothing but the signal number.
int signalPipe = -1;

extern "C" void onStopSignal(int signal) {
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(signalPipe, &byte, 1);
}

}  // namespace

PosixStopSignals::~PosixStopSignals() { release(); }

void PosixStopSignals::watch(std::function<void(int)> onStop) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  read_ = fds[0];
  signalPipe = fds[1];
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;  // as nohup left it
    ::sigaction(s, &action, nullptr);
    caught_.push_back(s);
  }
  watcher_ = std::thread([this, stop = std::move(onStop)] {
    char byte = 0;
    while (::read(read_, &byte, 1) < 0 && errno == EINTR) {
    }
    if (byte != 0) stop(byte);
  });
}

void PosixStopSignals::release() {
  if (read_ < 0) return;
  // The defaults come back before the pipe is closed, so a later signal does not write to a closed
  // descriptor.
  for (int s : caught_) ::signal(s, SIG_DFL);
  caught_.clear();
  const char end = 0;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe, &end, 1);
  watcher_.join();
  ::close(read_);
  ::close(signalPipe);
  read_ = -1;
  signalPipe = -1;
}

}  // namespace pelna
