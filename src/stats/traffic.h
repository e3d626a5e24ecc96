#pragma once
// The traffic of a range of days as the history holds it: per area, the messages and those
// for the user on each day that had any, and when the area was first and last seen at all.
// Only the days with a count are held, so an area costs what the history holds of it, never
// a slot for every day of the range.

#include <cstdint>
#include <optional>
#include <vector>

#include "dos/text.h"
#include "history/schema.h"
#include "stats/calendar.h"

namespace pelna {

/// What an area row of the history stands for.
using history::AreaKind;

/// One day's counts of an area.
struct DayCount {
  std::uint32_t day = 0;  ///< its place in the range: 0 for the range's first day
  std::uint64_t messages = 0;
  std::uint64_t forYou = 0;
  std::uint64_t bytes = 0;  ///< the messages' text, from the traffic tables (0 in a version 1 history)
  std::uint64_t dupes = 0;  ///< the dupes among them, from the traffic tables
  bool operator==(const DayCount&) const = default;
};

/// The days of a range that had a count, in the order of the days; every other day is a
/// day of zeros.
using DailyCounts = std::vector<DayCount>;

/// The counts of one area over the range.
struct AreaTraffic {
  AreaKind kind = AreaKind::echo;
  Text tag;                               ///< whole, as in the packets (CP437)
  DailyCounts days;                       ///< the days with a count
  std::optional<DayNumber> firstSeen;     ///< the first day with a message, in all the history
  std::optional<DayNumber> lastSeen;      ///< the last day with a message, in all the history
};

/// The areas of a range of days, first to last inclusive.
struct Traffic {
  DayNumber first = 0;
  DayNumber last = 0;
  std::vector<AreaTraffic> areas;
  /// The range has rows in the history's traffic tables (bytes, dupes, links): none in a
  /// version 1 history, nor for days recorded before pelna kept them.
  bool trafficRecorded = false;
  /// The number of days in the range.
  std::size_t dayCount() const { return static_cast<std::size_t>(last - first + 1); }
};

/// The most days a range may have (about 10,000 years): a day's place fits DayCount::day.
inline constexpr std::size_t kMostDays = 4'000'000;

}  // namespace pelna
