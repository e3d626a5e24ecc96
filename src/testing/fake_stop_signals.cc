/*
 * Hands a fired signal straight to the stored callback, at most once per watch.
 */
#include "testing/fake_stop_signals.h"

#include <utility>

namespace pelna {

void FakeStopSignals::watch(std::function<void(int)> onStop) {
  onStop_ = std::move(onStop);
  fired_ = false;
}

void FakeStopSignals::release() { onStop_ = nullptr; }

void FakeStopSignals::fire(int signal) {
  if (!onStop_ || fired_) return;
  // Set before the call, so a callback that fires again gets nothing.
  fired_ = true;
  onStop_(signal);
}

}  // namespace pelna
