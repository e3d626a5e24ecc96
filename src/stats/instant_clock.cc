/*
 * Breaks the fixed instant down into local date and time, by the process's TZ at the time of the
 * call.
 */
#include "stats/instant_clock.h"

#include <ctime>

namespace pelna {

ClockReading InstantClock::now() {
  const std::time_t t = static_cast<std::time_t>(seconds_);
  std::tm local{};
  localtime_r(&t, &local);
  // tm counts years from 1900 and months from 0: 126 and 11 become 2026 and 12.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0};
}

}  // namespace pelna
