#pragma once
// The figures for scripts: one row per area and period, as CSV or as JSON.

#include <ostream>
#include <string>
#include <vector>

#include "stats/area_table.h"
#include "stats/calendar.h"
#include "stats/summary.h"
#include "stats/traffic.h"

namespace pelna {

/// CSV with a header line: period,area,kind,messages,for_you,bytes,dupes (the last two 0
/// in a version 1 history); lines end in LF; the area as
/// UTF-8 (each CP437 byte as its character), after a ' when it starts with =, +, -, @, a tab
/// or a CR (a formula to a spreadsheet), quoted when it holds a comma, a quote or a blank
/// at either end.
void writeCsv(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, PeriodKind kind);
/// JSON: an object with from, to, by and rows, an array of objects with the CSV's columns;
/// one row a line.
void writeJson(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, PeriodKind kind);

/// CSV of the areas of the tosser's list without mail: area,last_seen (YYYY-MM-DD, empty
/// when never), the area as writeCsv gives it.
void writeSilentCsv(std::ostream& out, const std::vector<SilentArea>& areas);
/// JSON: an object with from, to, listed and rows, an array of objects with the CSV's
/// columns (last_seen null when never); one row a line.
void writeSilentJson(std::ostream& out, const Traffic& traffic, const std::vector<SilentArea>& areas,
                     std::size_t listed);

/// A CSV field as writeCsv writes one: a ' before a formula's first character, quoted when
/// it holds a comma, a quote, a line end or a blank at either end.
std::string csvField(const std::string& raw);
/// A JSON string of UTF-8 text, control characters escaped.
std::string jsonString(const std::string& text);

}  // namespace pelna
