#pragma once
// A reading of the clock and its date and time texts.

#include "dos/text.h"

namespace pelna {

/// A reading of the local clock, to the hundredth of a second.
struct ClockReading {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

/// "mm-dd-yyyy" of a clock reading.
Text dateText(const ClockReading& now);
/// "hh:mm:ss" of a clock reading, hundredths rounded (23:59:59.50 gives 24:00:00).
Text timeText(const ClockReading& now);

}  // namespace pelna
