/*
 * Reads the system's real-time clock, either broken down into local time or as whole seconds since
 * 1970.
 */
#include "platform/clock_posix.h"

#include <ctime>

namespace pelna {

ClockReading PosixClock::now() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  ::localtime_r(&ts.tv_sec, &local);
  ClockReading r;
  r.year = local.tm_year + 1900;
  r.month = local.tm_mon + 1;
  r.day = local.tm_mday;
  r.hour = local.tm_hour;
  r.minute = local.tm_min;
  r.second = local.tm_sec;
  // Rounded down: 999,999,999 ns gives 99, so the field never reaches 100.
  r.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return r;
}

std::int64_t PosixClock::utcSeconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

}  // namespace pelna
