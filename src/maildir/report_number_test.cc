/*
 * Checks the next report's number at its lower limit and beyond, and the file name made from a
 * number.
 */
#include "maildir/report_number.h"

#include <gtest/gtest.h>

namespace pelna::maildir {
namespace {

// For 0.5 the sum 1.5 is still below 2. The last row reaches 2^24, up to which a float holds every
// whole number exactly.
TEST(ReportNumber, OneAboveTheHighestAndNeverBelowTwo) {
  const struct {
    float highest;
    float want;
  } rows[] = {{0, 2}, {1, 2}, {0.5f, 2}, {2, 3}, {12, 13}, {9999, 10000}, {16777215, 16777216}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.highest);
    EXPECT_EQ(nextReportNumber(row.highest), row.want);
  }
}

TEST(ReportNumber, FileNameIsTheDigitsAndMsg) {
  const struct {
    float number;
    const char* want;
  } rows[] = {{2, "2.MSG"}, {13, "13.MSG"}, {100, "100.MSG"}, {65536, "65536.MSG"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.want);
    EXPECT_EQ(reportFileNameFor(row.number), row.want);
  }
}

}  // namespace
}  // namespace pelna::maildir
