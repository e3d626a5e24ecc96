#pragma once
// The clock of a posted message: one instant, shown in local time.

#include <cstdint>

#include "platform/platform.h"

namespace pelna {

/// A clock that always reads the same instant (UTC seconds), in the process's TZ.
class InstantClock : public Clock {
 public:
  explicit InstantClock(std::int64_t utcSeconds) : seconds_(utcSeconds) {}
  ClockReading now() override;
  std::int64_t utcSeconds() override { return seconds_; }

 private:
  std::int64_t seconds_;
};

}  // namespace pelna
