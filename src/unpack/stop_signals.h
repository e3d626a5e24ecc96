#pragma once
// SIGTERM, SIGINT and SIGHUP stop the run: the handler tells a watcher thread through a
// pipe, and the watcher stops the schedule.

#include <atomic>
#include <thread>
#include <vector>

#include "unpack/schedule.h"

namespace pelna::unpack {

/// While it lives, SIGTERM, SIGINT and SIGHUP (those not ignored, as nohup leaves them)
/// stop `schedule` instead of the process; one at a time in a process.
class StopOnSignals {
 public:
  /// Catches the signals and starts the watcher that stops `schedule`.
  explicit StopOnSignals(Schedule& schedule);
  /// Gives the signals back to their default and ends the watcher.
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;
  /// The signal that stopped the run, or 0.
  int signal() const { return signal_; }

 private:
  int read_ = -1;
  std::vector<int> caught_;
  std::atomic<int> signal_{0};
  std::thread watcher_;
};

}  // namespace pelna::unpack
