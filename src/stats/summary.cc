/*
 * Reduces each area's daily counts to totals and rates, then filters and sorts the results for
 * display. summarize builds the rows, chooseAndOrder narrows and orders them, and totalOf and
 * dailyTotal add up whichever rows they are given. A row points to its AreaTraffic instead of
 * copying it, so the Traffic has to stay alive, with its areas in place, while rows are in use.
 */
#include "stats/summary.h"

#include <fnmatch.h>

#include <algorithm>
#include <numeric>

namespace pelna {

std::uint64_t sumOf(const std::vector<std::uint64_t>& counts) {
  return std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
}

namespace {

// A series of n days or fewer is summed whole.
std::uint64_t lastDaysOf(const std::vector<std::uint64_t>& counts, std::size_t n) {
  const std::size_t from = counts.size() > n ? counts.size() - n : 0;
  return std::accumulate(counts.begin() + static_cast<std::ptrdiff_t>(from), counts.end(), std::uint64_t{0});
}

// For 45 messages in 10 days, 18 of them in the last 7, perDay is 4.5, the recent rate 2.57 and
// trend 0.57. A range under a week divides by its own length, and no messages give a trend of 0.
void fillRates(AreaSummary& s, std::size_t days) {
  s.perDay = days == 0 ? 0 : static_cast<double>(s.messages) / static_cast<double>(days);
  const double recentPerDay = static_cast<double>(s.recent) / static_cast<double>(std::min(days, kRecentDays));
  s.trend = s.perDay == 0 ? 0 : recentPerDay / s.perDay;
}

}  // namespace

std::vector<AreaSummary> summarize(const Traffic& traffic) {
  std::vector<AreaSummary> out;
  for (const AreaTraffic& area : traffic.areas) {
    AreaSummary s;
    s.area = &area;
    s.messages = sumOf(area.messages);
    s.forYou = sumOf(area.forYou);
    s.recent = lastDaysOf(area.messages, kRecentDays);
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
    total.recent += s.recent;
  }
  fillRates(total, days);
  return total;
}

bool tagMatches(const std::string& pattern, const Text& tag) {
  if (pattern.empty()) return true;
  // c_str() would end at the NUL, and the pattern would be matched against a mere prefix of the
  // tag.
  if (tag.find('\0') != Text::npos) return false;
  return ::fnmatch(pattern.c_str(), tag.c_str(), FNM_CASEFOLD) == 0;
}

std::vector<AreaSummary> chooseAndOrder(std::vector<AreaSummary> areas, const Traffic& traffic,
                                        const StatsOptions& options) {
  std::erase_if(areas, [&](const AreaSummary& s) { return !tagMatches(options.areaPattern, s.area->tag); });
  if (options.quietSince) {
    const std::size_t quietDays = static_cast<std::size_t>(*options.quietSince);
    // Keeps areas that had messages earlier in the range and none in the last quietDays; a window
    // as long as the range keeps no area.
    std::erase_if(areas, [&](const AreaSummary& s) {
      return s.messages == 0 || lastDaysOf(s.area->messages, quietDays) != 0 ||
             quietDays >= traffic.dayCount();
    });
  }
  const auto lastSeen = [](const AreaSummary& s) { return s.area->lastSeen.value_or(-1); };
  const auto before = [&](const AreaSummary& a, const AreaSummary& b) {
    // The two kind checks come before the chosen sort, so netmail stays first and the overflow
    // last whatever their counts.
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
      case SortOrder::last:
        if (lastSeen(a) != lastSeen(b)) return lastSeen(a) > lastSeen(b);
        break;
      case SortOrder::trend:
        if (a.trend != b.trend) return a.trend > b.trend;
        if (a.messages != b.messages) return a.messages > b.messages;
        break;
    }
    // Ties, and the area order as a whole, are settled by the tag.
    return a.area->tag < b.area->tag;
  };
  std::stable_sort(areas.begin(), areas.end(), before);
  return areas;
}

std::vector<std::uint64_t> dailyTotal(const std::vector<AreaSummary>& areas, std::size_t days) {
  std::vector<std::uint64_t> total(days, 0);
  for (const AreaSummary& s : areas) {
    for (std::size_t d = 0; d < days && d < s.area->messages.size(); ++d) total[d] += s.area->messages[d];
  }
  return total;
}

}  // namespace pelna
