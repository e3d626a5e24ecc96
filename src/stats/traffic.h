#pragma once
// The traffic of a range of days as the history holds it: per area, the messages and those
// for the user on each day, and when the area was first and last seen at all.

#include <cstdint>
#include <optional>
#include <vector>

#include "dos/text.h"
#include "stats/calendar.h"

namespace pelna {

/// What an area row of the history stands for.
enum class AreaKind { netmail, echo, overflow };

/// The daily counts of one area over the range.
struct AreaTraffic {
  AreaKind kind = AreaKind::echo;
  Text tag;                               ///< whole, as in the packets (CP437)
  std::vector<std::uint64_t> messages;    ///< one per day of the range
  std::vector<std::uint64_t> forYou;      ///< one per day of the range
  std::optional<DayNumber> firstSeen;     ///< the first day with a message, in all the history
  std::optional<DayNumber> lastSeen;      ///< the last day with a message, in all the history
};

/// The areas of a range of days, first to last inclusive.
struct Traffic {
  DayNumber first = 0;
  DayNumber last = 0;
  std::vector<AreaTraffic> areas;
  /// The number of days in the range.
  std::size_t dayCount() const { return static_cast<std::size_t>(last - first + 1); }
};

}  // namespace pelna
