#pragma once
// The report's message number: one above the highest *.MSG in the netmail directory, and
// never below 2, since tossers keep 1.msg as their high-water mark.

#include "dos/text.h"

namespace pelna::maildir {

/// The lowest number a report takes.
inline constexpr float kFirstReportNumber = 2;

/// The number of the report after messages up to `highest` (0 for none).
float nextReportNumber(float highest);
/// The report file's name for a message number: its digits and ".MSG".
Text reportFileNameFor(float messageNumber);

}  // namespace pelna::maildir
