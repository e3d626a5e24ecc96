/*
 * Turns a clock reading into date and time texts; only the time is rounded.
 */
#include "dos/clock_text.h"

#include <cstdio>

namespace pelna {

Text dateText(const ClockReading& now) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", now.month, now.day, now.year);
  return buf;
}

Text timeText(const ClockReading& now) {
  int h = now.hour, m = now.minute, s = now.second;
  if (now.hundredths >= 50) ++s;
  if (s >= 60) {
    s -= 60;
    ++m;
  }
  if (m >= 60) {
    m -= 60;
    // Nothing carries on into the day, so the hour can become 24 while dateText keeps the old
    // date.
    ++h;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
  return buf;
}

}  // namespace pelna
