/*
 * Does the arithmetic behind the reports: sums of daily counts, per-area figures, and the choice
 * and order of rows. summarize makes one row per area, chooseAndOrder filters and sorts those
 * rows, and totalOf adds them up. Days are stored sparsely and in ascending order, which the
 * binary search and the period cursor rely on. Rows keep a pointer to their area, so the Traffic
 * must outlive them.
 */
#include "stats/summary.h"

#include <fnmatch.h>

#include <algorithm>

namespace pelna {

namespace {

bool beforeDay(const DayCount& d, std::size_t day) { return d.day < day; }

// For 30 days with 60 messages, 28 of them in the last week, perDay is 2, the recent rate 4 and
// the trend 2. A range shorter than a week divides by its own length, so its trend is not
// understated. With no messages or no days the trend is 0.
void fillRates(AreaSummary& s, std::size_t days) {
  s.perDay = days == 0 ? 0 : static_cast<double>(s.messages) / static_cast<double>(days);
  const double recentPerDay = static_cast<double>(s.recent) / static_cast<double>(std::min(days, kRecentDays));
  s.trend = s.perDay == 0 ? 0 : recentPerDay / s.perDay;
}

std::uint64_t lastDaysOf(const DailyCounts& counts, std::size_t dayCount, std::size_t n) {
  // For 30 days and n = 7 this sums places 23 to 29; a range of n days or fewer is summed from its
  // start.
  return messagesOver(counts, dayCount > n ? dayCount - n : 0, dayCount - 1);
}

}  // namespace

std::uint64_t messagesOver(const DailyCounts& days, std::size_t from, std::size_t to) {
  std::uint64_t n = 0;
  for (auto d = std::lower_bound(days.begin(), days.end(), from, beforeDay); d != days.end() && d->day <= to; ++d) {
    n += d->messages;
  }
  return n;
}

std::uint64_t busiestDay(const DailyCounts& days) {
  std::uint64_t highest = 0;
  for (const DayCount& d : days) highest = std::max(highest, d.messages);
  return highest;
}

DailyCounts dailyTotal(const std::vector<const DailyCounts*>& series) {
  DailyCounts all;
  std::size_t cells = 0;
  for (const DailyCounts* s : series) cells += s->size();
  all.reserve(cells);
  for (const DailyCounts* s : series) all.insert(all.end(), s->begin(), s->end());
  std::sort(all.begin(), all.end(), [](const DayCount& a, const DayCount& b) { return a.day < b.day; });
  // Summed in place: each day's first cell takes the counts of the ones after it.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Sorting put equal days side by side: days 2, 5, 2 become 2, 2, 5 and end as two cells.
    // `kept` never passes i, so no cell is overwritten before it is read.
    if (kept > 0 && all[kept - 1].day == all[i].day) {
      all[kept - 1].messages += all[i].messages;
      all[kept - 1].forYou += all[i].forYou;
      all[kept - 1].bytes += all[i].bytes;
      all[kept - 1].dupes += all[i].dupes;
    } else {
      all[kept++] = all[i];
    }
  }
  all.resize(kept);
  all.shrink_to_fit();
  return all;
}

DailyCounts dailyTotal(const std::vector<AreaSummary>& rows) {
  std::vector<const DailyCounts*> series;
  series.reserve(rows.size());
  for (const AreaSummary& s : rows) series.push_back(&s.area->days);
  return dailyTotal(series);
}

// `last` must rise from call to call, as the cursor does not go back: days already taken are not
// counted again, and a period without days gives zeros. The `day` of the result is not set.
DayCount PeriodCursor::takeUpTo(std::size_t last) {
  DayCount sum;
  const DailyCounts& days = *days_;
  for (; next_ < days.size() && days[next_].day <= last; ++next_) {
    sum.messages += days[next_].messages;
    sum.forYou += days[next_].forYou;
    sum.bytes += days[next_].bytes;
    sum.dupes += days[next_].dupes;
  }
  return sum;
}

std::vector<AreaSummary> summarize(const Traffic& traffic) {
  std::vector<AreaSummary> out;
  out.reserve(traffic.areas.size());
  for (const AreaTraffic& area : traffic.areas) {
    AreaSummary s;
    // Points into the vector of `traffic` itself, so areas must not be added, removed or moved
    // while the rows are in use.
    s.area = &area;
    for (const DayCount& d : area.days) {
      s.messages += d.messages;
      s.forYou += d.forYou;
      s.bytes += d.bytes;
      s.dupes += d.dupes;
    }
    s.recent = lastDaysOf(area.days, traffic.dayCount(), kRecentDays);
    fillRates(s, traffic.dayCount());
    out.push_back(s);
  }
  return out;
}

AreaSummary totalOf(const std::vector<AreaSummary>& areas, std::size_t days) {
  AreaSummary total;
  for (const AreaSummary& s : areas) {
    total.messages += s.messages;
    total.forYou += s.forYou;
    total.bytes += s.bytes;
    total.dupes += s.dupes;
    total.recent += s.recent;
  }
  // The rates are worked out anew from the sums, because adding or averaging the areas' trends
  // would not give the trend of the whole.
  fillRates(total, days);
  return total;
}

bool tagMatches(const std::string& pattern, const Text& tag) {
  if (pattern.empty()) return true;
  // fnmatch reads C strings and would see such a tag only up to its NUL, matching on a part of it.
  if (tag.find('\0') != Text::npos) return false;
  return ::fnmatch(pattern.c_str(), tag.c_str(), FNM_CASEFOLD) == 0;
}

std::vector<AreaSummary> chooseAndOrder(std::vector<AreaSummary> areas, const Traffic& traffic,
                                        const StatsOptions& options) {
  std::erase_if(areas, [&](const AreaSummary& s) { return !tagMatches(options.areaPattern, s.area->tag); });
  if (options.quietSince) {
    const std::size_t quietDays = static_cast<std::size_t>(*options.quietSince);
    // Keeps areas that had mail in the range but none in its last days: with 30 days and 7 quiet
    // ones, mail somewhere in the first 23 and none after. When the quiet days cover the range, no
    // area can meet both, and all are dropped.
    std::erase_if(areas, [&](const AreaSummary& s) {
      return s.messages == 0 || lastDaysOf(s.area->days, traffic.dayCount(), quietDays) != 0 ||
             quietDays >= traffic.dayCount();
    });
  }
  // An area never seen counts as day -1, so it sorts after those seen on day 0 or later.
  const auto lastSeen = [](const AreaSummary& s) { return s.area->lastSeen.value_or(-1); };
  // Netmail goes first and overflow last under every sort order; the chosen figure decides only
  // among rows of the same standing. Equal figures fall through to the tag, so the order does not
  // depend on how the areas were read.
  const auto before = [&](const AreaSummary& a, const AreaSummary& b) {
    const bool aNet = a.area->kind == AreaKind::netmail, bNet = b.area->kind == AreaKind::netmail;
    if (aNet != bNet) return aNet;
    const bool aOver = a.area->kind == AreaKind::overflow, bOver = b.area->kind == AreaKind::overflow;
    if (aOver != bOver) return bOver;
    switch (options.sort) {
      case SortOrder::messages:
        if (a.messages != b.messages) return a.messages > b.messages;
        break;
      case SortOrder::area:
        break;
      case SortOrder::bytes:
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        break;
      case SortOrder::dupes:
        if (a.dupes != b.dupes) return a.dupes > b.dupes;
        break;
      case SortOrder::last:
        if (lastSeen(a) != lastSeen(b)) return lastSeen(a) > lastSeen(b);
        break;
      case SortOrder::trend:
        if (a.trend != b.trend) return a.trend > b.trend;
        if (a.messages != b.messages) return a.messages > b.messages;
        break;
    }
    return a.area->tag < b.area->tag;
  };
  std::stable_sort(areas.begin(), areas.end(), before);
  areas.shrink_to_fit();
  return areas;
}

}  // namespace pelna
