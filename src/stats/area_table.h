#pragma once
// The tables of pelna-stats: one line per area with its figures, the matrix of periods by
// area, and the plain CP437 text that --post leaves as a message. Each is written line by
// line as it is made, so a table of many areas or days is never held whole.

#include <functional>
#include <optional>
#include <ostream>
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
/// Writes the table of the areas in `rows` (chosen and ordered) and their totals, for a
/// terminal, under the line `title` (CP437), onto `out`.
void writeAreaTable(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, const Text& title,
                    Terminal terminal);
/// Writes the matrix onto `out`: one line per area, one column per period, with totals.
void writePeriodMatrix(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows,
                       PeriodKind kind, Terminal terminal);
/// Hands `each` the table as plain CP437 lines of at most kMessageWidth characters (a tag
/// too long for its column on a line of its own, continued on the next when longer than a
/// line), one at a time: the figures, then each area's sparkline in ASCII.
void writeMessageTable(const Traffic& traffic, const std::vector<AreaSummary>& rows,
                       const std::function<void(const Text&)>& each);
/// The lines writeMessageTable hands over, together.
std::vector<Text> messageTable(const Traffic& traffic, const std::vector<AreaSummary>& rows);

/// An area of the tosser's list that had no mail where it was looked for, and the last day
/// it had any in all the history.
struct SilentArea {
  Text tag;  ///< as the list gives it (CP437)
  std::optional<DayNumber> lastSeen;
};
/// Writes the areas of the tosser's list that had no mail, under the line `title`, with the
/// last day each had one, and how many of the list's `listed` areas they are.
void writeSilentAreas(std::ostream& out, const std::vector<SilentArea>& areas, std::size_t listed, const Text& title,
                      Terminal terminal);

/// An area's name as the history keeps it, "NETMAIL" for the netmail row and pelna's
/// overflow text for the overflow row (CP437, unfiltered).
Text areaName(const AreaTraffic& area);

}  // namespace pelna
