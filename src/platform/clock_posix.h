#pragma once
// The real clock: the system's time in the local zone.

#include <cstdint>

#include "platform/platform.h"

namespace pelna {

/// The local clock.
class PosixClock : public Clock {
 public:
  ClockReading now() override;
  std::int64_t utcSeconds() override;
};

}  // namespace pelna
