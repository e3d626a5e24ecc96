#pragma once
// A stop signal stops the run: the schedule is stopped, and the run tells which signal it was.

#include <atomic>

#include "platform/stop_signals.h"
#include "unpack/schedule.h"

namespace pelna::unpack {

/// While it lives, the first stop signal from `source` stops `schedule` instead of the
/// process.
class StopOnSignals {
 public:
  /// Watches `source`, whose first signal stops `schedule`.
  StopOnSignals(Schedule& schedule, StopSignals& source);
  /// Releases the source: the signals get their default back.
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;
  /// The signal that stopped the run, or 0.
  int signal() const { return signal_; }

 private:
  StopSignals& source_;
  std::atomic<int> signal_{0};
};

}  // namespace pelna::unpack
