#pragma once
// The figures for scripts: one row per area and period, as CSV or as JSON.

#include <ostream>
#include <vector>

#include "stats/calendar.h"
#include "stats/summary.h"
#include "stats/traffic.h"

namespace pelna {

/// CSV with a header line: period,area,kind,messages,for_you; lines end in LF; the area as
/// UTF-8 (each CP437 byte as its character), after a ' when it starts with =, +, -, @, a tab
/// or a CR (a formula to a spreadsheet), quoted when it holds a comma, a quote or a blank
/// at either end.
void writeCsv(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, PeriodKind kind);
/// JSON: an object with from, to, by and rows, an array of objects with the CSV's columns;
/// one row a line.
void writeJson(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, PeriodKind kind);

}  // namespace pelna
