#pragma once
// The tables of pelna-stats: one line per area with its figures, the matrix of periods by
// area, and the plain CP437 text that --post leaves as a message.

#include <string>
#include <vector>

#include "dos/text.h"
#include "stats/calendar.h"
#include "stats/summary.h"
#include "stats/tag_text.h"
#include "stats/traffic.h"

namespace pelna {

/// The widest line of the text --post writes.
inline constexpr std::size_t kMessageWidth = 79;

/// The line above a table: the range it covers.
Text rangeTitle(const Traffic& traffic);
/// The table of the areas in `rows` (chosen and ordered) and their totals, for a terminal,
/// under the line `title` (CP437).
std::vector<std::string> areaTable(const Traffic& traffic, const std::vector<AreaSummary>& rows, const Text& title,
                                   Terminal terminal);
/// The matrix: one line per area, one column per period, with totals.
std::vector<std::string> periodMatrix(const Traffic& traffic, const std::vector<AreaSummary>& rows, PeriodKind kind,
                                      Terminal terminal);
/// The table as plain CP437 lines of at most kMessageWidth characters (a tag too long for
/// its column on a line of its own, continued on the next when longer than a line): the
/// figures, then each area's sparkline in ASCII.
std::vector<Text> messageTable(const Traffic& traffic, const std::vector<AreaSummary>& rows);

/// An area's name as the history keeps it, "NETMAIL" for the netmail row and pelna's
/// overflow text for the overflow row (CP437, unfiltered).
Text areaName(const AreaTraffic& area);
/// The name of the kind, as CSV and JSON give it.
const char* kindName(AreaKind kind);

}  // namespace pelna
