#pragma once
// One line per area of a range: its totals, chosen and ordered as the command line asks.

#include <cstdint>
#include <string>
#include <vector>

#include "stats/options.h"
#include "stats/traffic.h"

namespace pelna {

/// The days that count as "the last week" of a range.
inline constexpr std::size_t kRecentDays = 7;

/// An area's figures over the range.
struct AreaSummary {
  const AreaTraffic* area = nullptr;
  std::uint64_t messages = 0;
  std::uint64_t forYou = 0;
  std::uint64_t recent = 0;  ///< messages of the range's last kRecentDays days
  double perDay = 0;         ///< messages over the range's days
  /// The last week's messages per day beside the whole range's: above 1 rising, below falling.
  double trend = 0;
};

/// The figures of every area.
std::vector<AreaSummary> summarize(const Traffic& traffic);
/// The figures of the sum of `areas` over a range of `days`; its `area` is null.
AreaSummary totalOf(const std::vector<AreaSummary>& areas, std::size_t days);

/// True when the tag matches the shell wildcard pattern, ignoring case; an empty pattern
/// matches every tag.
bool tagMatches(const std::string& pattern, const Text& tag);
/// The areas the options choose (--area, --quiet-since), in the order of --sort with the
/// netmail row first.
std::vector<AreaSummary> chooseAndOrder(std::vector<AreaSummary> areas, const Traffic& traffic,
                                        const StatsOptions& options);

/// The sum of a series of daily counts.
std::uint64_t sumOf(const std::vector<std::uint64_t>& counts);
/// The daily messages of several areas added day by day.
std::vector<std::uint64_t> dailyTotal(const std::vector<AreaSummary>& areas, std::size_t days);

}  // namespace pelna
