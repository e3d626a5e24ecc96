#pragma once
// The stop signals on Linux: a handler writes the signal's number into a pipe, and a watcher
// thread reads it.

#include <thread>
#include <vector>

#include "platform/stop_signals.h"

namespace pelna {

/// SIGTERM, SIGINT and SIGHUP of this process; one watching at a time in a process.
class PosixStopSignals : public StopSignals {
 public:
  PosixStopSignals() = default;
  /// Releases the signals when still watched.
  ~PosixStopSignals() override;
  PosixStopSignals(const PosixStopSignals&) = delete;
  PosixStopSignals& operator=(const PosixStopSignals&) = delete;
  /// Catches the signals and starts the watcher; without a pipe, watches nothing.
  void watch(std::function<void(int)> onStop) override;
  /// Gives the signals back to their default and joins the watcher.
  void release() override;

 private:
  int read_ = -1;
  std::vector<int> caught_;
  std::thread watcher_;
};

}  // namespace pelna
