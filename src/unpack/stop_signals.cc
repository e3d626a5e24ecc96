/*
 * Turns a stop signal into a byte on a pipe, which a watcher thread reads to stop the schedule.
 */
#include "unpack/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace pelna::unpack {

namespace {

int signalPipe = -1;

// Does no more than `write`, which is async-signal-safe; stopping the schedule is left to the
// watcher.
extern "C" void onStopSignal(int signal) {
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(signalPipe, &byte, 1);
}

}  // namespace

StopOnSignals::StopOnSignals(Schedule& schedule) {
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
  watcher_ = std::thread([this, &schedule] {
    char byte = 0;
    while (::read(read_, &byte, 1) < 0 && errno == EINTR) {
    }
    // Zero is the destructor's byte, which ends the watcher without stopping the schedule.
    if (byte != 0) {
      // Stored before the stop, so that whoever sees the schedule stopped can find the signal's
      // number.
      signal_ = byte;
      schedule.stop();
    }
  });
}

StopOnSignals::~StopOnSignals() {
  if (read_ < 0) return;
  // The handlers go first, since they write to the pipe closed below.
  for (int s : caught_) ::signal(s, SIG_DFL);
  const char end = 0;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe, &end, 1);
  watcher_.join();
  ::close(read_);
  ::close(signalPipe);
  signalPipe = -1;
}

}  // namespace pelna::unpack
