#pragma once
// The area tally: messages counted per echomail area, and the netmail, in AreaTable.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "dos/text.h"

namespace pelna {

/// A count of messages: a whole number that stops growing at 2^24, as a single-precision
/// real counting one by one does. The sum of two counts is what counting on would give.
class Count {
 public:
  static constexpr std::uint32_t kLimit = 1u << 24;
  constexpr Count(std::uint32_t n = 0) : value_(std::min(n, kLimit)) {}
  constexpr Count& operator+=(Count more) {
    value_ = std::min(value_ + more.value_, kLimit);
    return *this;
  }
  /// The whole number.
  constexpr std::uint32_t value() const { return value_; }
  /// The count as the single-precision real that the report's number forms print.
  constexpr float real() const { return static_cast<float>(value_); }
  bool operator==(const Count&) const = default;

 private:
  std::uint32_t value_;
};

/// Prints the whole number (for test messages).
inline std::ostream& operator<<(std::ostream& out, Count c) { return out << c.value(); }

/// One row of the report: an area's name and its two counts.
struct AreaRow {
  Text name;
  Count received;
  Count forUser;
  bool operator==(const AreaRow&) const = default;
};

/// Area rows by name: open addressing over slots that grow with the names entered (a
/// packet's own tally holds a few), each holding a name's hash and its row; the names
/// themselves are those of the rows.
class AreaIndex {
 public:
  AreaIndex() = default;
  /// The index in `rows` of the row entered for `name`, or -1 when none is.
  int find(const std::vector<AreaRow>& rows, std::string_view name) const;
  /// Enters row `row` of `rows` for its name, unless a row is entered for that name already.
  void add(const std::vector<AreaRow>& rows, int row);
  /// Removes the entry of row `row`'s name when it is that row's; only for the row entered
  /// last, whose slot no later entry's search passes through.
  void removeLastIfOwn(const std::vector<AreaRow>& rows, int row);

 private:
  static constexpr std::size_t kFewestSlots = 16;  // powers of two, at least four times the rows
  struct Slot {
    std::uint64_t hash = 0;
    int row = -1;  // -1: free
  };
  std::size_t slotOf(const std::vector<AreaRow>& rows, std::string_view name, std::uint64_t hash) const;
  void grow();
  std::vector<Slot> slots_;
  std::size_t entered_ = 0;
};

/// The netmail row and the echomail rows, in order of first sighting.
struct AreaTable {
  /// The most echomail rows a table holds.
  static constexpr std::size_t kMostAreas = 1000;
  /// A run's table: the netmail row starts at 1 received, 1 for the user.
  AreaTable() = default;
  /// A table of counts alone, its netmail row at 0.
  static AreaTable countsOnly() {
    AreaTable t;
    t.netmail.received = 0;
    t.netmail.forUser = 0;
    return t;
  }

  AreaRow netmail{"NETMAIL (CO)", 1, 1};
  std::vector<AreaRow> areas;  ///< at most kMostAreas
  /// For each name in `areas`, the first row that bears it.
  AreaIndex firstRowOf;
  /// Once the last row bears the overflow text: the tag it bore before.
  std::optional<Text> overflowedTag;
};

/// The text that the last echomail row takes once a further new area is met.
inline constexpr const char* kOverflowName = "-HAY MAS AREAS QUE NO CABEN.";

/// Counts one netmail message.
void tallyNetmail(AreaTable& table, bool forUser);
/// Counts one echomail message into the first row named `areaTag`, adding it when there is
/// room; the index of the row it counted in, -1 when none (the table is full).
int tallyArea(AreaTable& table, const Text& areaTag, bool forUser);
/// Counts `received` messages of `areaTag`, `forUser` of them for the user, as that many
/// tallyArea calls would while the table has room for the area; the row's index, or -1.
int tallyAreaCounts(AreaTable& table, const Text& areaTag, Count received, Count forUser);
/// True when `newAreas` more areas leave the table short of its last row.
bool roomBeforeLastRow(const AreaTable& table, std::size_t newAreas);

}  // namespace pelna
