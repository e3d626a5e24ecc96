/*
 * Ties a signal source to a schedule, storing the signal's number before the stop it causes.
 */
#include "unpack/stop_signals.h"

namespace pelna::unpack {

StopOnSignals::StopOnSignals(Schedule& schedule, StopSignals& source) : source_(source) {
  source_.watch([this, &schedule](int signal) {
    signal_ = signal;
    schedule.stop();
  });
}

StopOnSignals::~StopOnSignals() { source_.release(); }

}  // namespace pelna::unpack
