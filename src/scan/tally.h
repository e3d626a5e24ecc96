#pragma once
// The area tally: messages counted per echomail area, and the netmail, in AreaTable.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/text.h"

namespace pelna {

/// One row of the report: an area's name and its two counts.
struct AreaRow {
  Text name;
  float received = 0;
  float forUser = 0;
  bool operator==(const AreaRow&) const = default;
};

/// Rows by name: open addressing over a fixed number of slots, each holding a name's hash
/// and its row; the names themselves are those of the rows.
class AreaIndex {
 public:
  AreaIndex(const std::vector<AreaRow>& rows) : rows_(rows), slots_(kSlots) {}
  /// The row entered for `name`, or 0 when none is.
  int find(std::string_view name) const;
  /// Enters `row` for its own name, unless a row is entered for that name already.
  void add(int row);
  /// Removes the entry of `row`'s name when it is `row` itself.
  void removeIfOwn(int row);

 private:
  static constexpr std::size_t kSlots = 4096;  // a power of two, four times the rows
  struct Slot {
    std::uint64_t hash = 0;
    int row = 0;  // 0: never used; -1: removed
  };
  std::size_t slotOf(std::string_view name, std::uint64_t hash) const;
  const std::vector<AreaRow>& rows_;
  std::vector<Slot> slots_;
};

/// Row 0 (netmail) and the echomail rows 1 to areaCount, in order of first sighting.
struct AreaTable {
  static constexpr int kLastRow = 1000;
  AreaTable() = default;
  AreaTable(const AreaTable& other) : rows(other.rows), areaCount(other.areaCount), firstRowOf(rows) {
    for (int i = 1; i <= areaCount; ++i) firstRowOf.add(i);
  }
  AreaTable& operator=(const AreaTable&) = delete;
  std::vector<AreaRow> rows = std::vector<AreaRow>(kLastRow + 1);  ///< 1001 rows, 0 to 1000
  int areaCount = 0;                                               ///< echomail rows in use
  /// For each name in rows 1 to areaCount, the first row that bears it.
  AreaIndex firstRowOf{rows};
};

/// The text that row 1000 takes once a further new area is met.
inline constexpr const char* kOverflowName = "-HAY MAS AREAS QUE NO CABEN.";

/// Counts one netmail message into row 0.
void tallyNetmail(AreaTable& table, float forUserFlag);
/// Counts one echomail message into the first row named `areaTag`, adding it when there is room.
void tallyArea(AreaTable& table, const Text& areaTag, float forUserFlag);

}  // namespace pelna
