#pragma once
// The report's message number: one above the highest *.MSG in the netmail directory, and
// never below 2, since tossers keep 1.msg as their high-water mark. Numbers are whole and
// exact up to the eight digits a DOS file name holds.

#include "dos/text.h"

namespace pelna::maildir {

/// The lowest number a report takes.
inline constexpr double kFirstReportNumber = 2;

/// The number of the report after messages up to `highest` (0 for none): the next whole
/// number above it.
double nextReportNumber(double highest);
/// The highest number a report takes: the eight digits of a DOS file name.
inline constexpr double kHighestReportNumber = 99'999'999;

/// The report file's name for a whole message number: its digits and ".MSG"; failure 6
/// (overflow) past kHighestReportNumber.
Text reportFileNameFor(double messageNumber);

}  // namespace pelna::maildir
