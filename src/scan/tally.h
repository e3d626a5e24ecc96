#pragma once
// The area tally: messages counted per echomail area, and the netmail, in AreaTable.

#include <string>
#include <unordered_map>
#include <vector>

#include "dos/text.h"

namespace pelna {

/// One row of the report: an area's name and its two counts.
struct AreaRow {
  Text name;
  float received = 0;
  float forUser = 0;
};

/// Row 0 (netmail) and the echomail rows 1 to areaCount, in order of first sighting.
struct AreaTable {
  static constexpr int kLastRow = 1000;
  AreaTable();
  std::vector<AreaRow> rows;  ///< 1001 rows, 0 to 1000
  int areaCount = 0;          ///< echomail rows in use
  /// For each name in rows 1 to areaCount, the first row that bears it.
  std::unordered_map<Text, int> firstRowOf;
};

/// The text that row 1000 takes once a further new area is met.
inline constexpr const char* kOverflowName = "-HAY MAS AREAS QUE NO CABEN.";

/// Counts one netmail message into row 0.
void tallyNetmail(AreaTable& table, float forUserFlag);
/// Counts one echomail message into the first row named `areaTag`, adding it when there is room.
void tallyArea(AreaTable& table, const Text& areaTag, float forUserFlag);

}  // namespace pelna
