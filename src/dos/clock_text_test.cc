/*
 * Checks both texts on the same readings: 49 and 50 hundredths lie on either side of the rounding,
 * 10:59:59.99 carries through seconds and minutes to 11:00:00, and rounding up to 24:00:00 leaves
 * the date at 12-31.
 */
#include "dos/clock_text.h"

#include <gtest/gtest.h>

namespace pelna {
namespace {

TEST(ClockTexts, DateAndRoundedTime) {
  struct {
    ClockReading at;
    const char* date;
    const char* time;
  } rows[] = {
      {{2026, 3, 5, 9, 4, 3, 49}, "03-05-2026", "09:04:03"},
      {{2026, 3, 5, 9, 4, 3, 50}, "03-05-2026", "09:04:04"},
      {{2026, 12, 31, 23, 59, 59, 60}, "12-31-2026", "24:00:00"},
      {{2000, 1, 1, 10, 59, 59, 99}, "01-01-2000", "11:00:00"},
      {{1995, 3, 7, 14, 5, 9, 0}, "03-07-1995", "14:05:09"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.time);
    EXPECT_EQ(dateText(row.at), row.date);
    EXPECT_EQ(timeText(row.at), row.time);
  }
}

}  // namespace
}  // namespace pelna
