#pragma once
// An area's days as one count a day, and back: the traffic tables' tests think in whole
// ranges of days, the tables keep only the days that had mail.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stats/traffic.h"

namespace pelna::testing {

/// The messages of each day from 0 to dayCount - 1 (0 where `days` has none).
std::vector<std::uint64_t> messagesByDay(const DailyCounts& days, std::size_t dayCount);

/// The messages for the user of each day from 0 to dayCount - 1.
std::vector<std::uint64_t> forYouByDay(const DailyCounts& days, std::size_t dayCount);

/// The days, from 0, of `messages` and `forYou` (missing ones 0); a day of neither is left out.
DailyCounts countsOf(const std::vector<std::uint64_t>& messages, const std::vector<std::uint64_t>& forYou = {});

}  // namespace pelna::testing
