#pragma once
// One line per area of a range: its totals, chosen and ordered as the command line asks;
// and the sums of days that the tables, the chart and the rows for scripts are made of.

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
  std::uint64_t bytes = 0;
  std::uint64_t dupes = 0;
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

/// The messages of the days `from` to `to` (places in the range, inclusive).
std::uint64_t messagesOver(const DailyCounts& days, std::size_t from, std::size_t to);
/// The highest count of messages of a day.
std::uint64_t busiestDay(const DailyCounts& days);
/// The days of several areas added day by day.
DailyCounts dailyTotal(const std::vector<const DailyCounts*>& series);
/// The days of the areas of `rows` added day by day.
DailyCounts dailyTotal(const std::vector<AreaSummary>& rows);

/// Walks the days of one area in order, period after period: the counts of each period
/// taken in turn, each day read once.
class PeriodCursor {
 public:
  explicit PeriodCursor(const DailyCounts& days) : days_(&days) {}
  /// The counts of the days up to `last` (a place in the range, inclusive) not taken before.
  DayCount takeUpTo(std::size_t last);

 private:
  const DailyCounts* days_;
  std::size_t next_ = 0;
};

}  // namespace pelna
