/*
 * Converts between the sparse day entries and vectors with a slot per day, indexed by day number.
 */
#include "testing/daily_counts.h"

namespace pelna::testing {

std::vector<std::uint64_t> messagesByDay(const DailyCounts& days, std::size_t dayCount) {
  std::vector<std::uint64_t> out(dayCount, 0);
  // at() throws std::out_of_range for a day at or past dayCount; entries naming the same day are
  // summed.
  for (const DayCount& d : days) out.at(d.day) += d.messages;
  return out;
}

std::vector<std::uint64_t> forYouByDay(const DailyCounts& days, std::size_t dayCount) {
  std::vector<std::uint64_t> out(dayCount, 0);
  for (const DayCount& d : days) out.at(d.day) += d.forYou;
  return out;
}

DailyCounts countsOf(const std::vector<std::uint64_t>& messages, const std::vector<std::uint64_t>& forYou) {
  DailyCounts out;
  for (std::size_t d = 0; d < messages.size(); ++d) {
    // `messages` sets the length: {0, 2, 0} with no forYou gives the single entry {1, 2, 0}.
    const std::uint64_t mine = d < forYou.size() ? forYou[d] : 0;
    if (messages[d] != 0 || mine != 0) out.push_back({static_cast<std::uint32_t>(d), messages[d], mine});
  }
  return out;
}

}  // namespace pelna::testing
