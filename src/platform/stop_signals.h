#pragma once
// The signals that ask a run to stop (SIGTERM, SIGINT, SIGHUP), as the run sees them: a
// call that says which one came. The real ones are in stop_signals_posix.h.

#include <functional>

namespace pelna {

/// Where the stop signals come from while a run watches for them.
class StopSignals {
 public:
  virtual ~StopSignals() = default;
  /// Catches the stop signals (those not ignored, as nohup leaves them) in place of their
  /// default; the first one caught calls `onStop` with its number once, from a thread of
  /// the source's own. One watch at a time.
  virtual void watch(std::function<void(int)> onStop) = 0;
  /// Gives the signals back to their default and ends the watch: `onStop` is not called
  /// once it returns (nor while nothing is watched).
  virtual void release() = 0;
};

}  // namespace pelna
