#pragma once
// Stop signals that a test sends by hand.

#include <functional>

#include "platform/stop_signals.h"

namespace pelna {

/// A source of stop signals that come only when a test fires them.
class FakeStopSignals : public StopSignals {
 public:
  /// Starts watching: the first fire after this calls `onStop`.
  void watch(std::function<void(int)> onStop) override;
  /// Ends the watch; fires after it are lost.
  void release() override;
  /// Sends `signal` as the platform would: calls the watcher on this thread, the first time
  /// only, while watched.
  void fire(int signal);
  /// True while watched.
  bool watching() const { return static_cast<bool>(onStop_); }

 private:
  std::function<void(int)> onStop_;
  bool fired_ = false;
};

}  // namespace pelna
