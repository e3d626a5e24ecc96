#pragma once
// A sparkline: one character a day, its height the day's count beside the highest one.

#include <cstdint>
#include <string>

#include "stats/tag_text.h"
#include "stats/text_grid.h"
#include "stats/traffic.h"

namespace pelna {

/// The eight steps on a UTF-8 terminal, lowest first.
inline constexpr const char* kBlockSteps[8] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                               "\u2585", "\u2586", "\u2587", "\u2588"};
/// The eight steps in ASCII, lowest first.
inline constexpr const char kAsciiSteps[9] = ".:-=+*#@";

/// The step (1 to 8) of a day's `count` (1 or more) beside the `highest` (at least count):
/// count/highest in eighths, rounded up, so every day with a message shows. Any count of 64
/// bits.
int sparkStep(std::uint64_t count, std::uint64_t highest);

/// Writes the days `from` to `to` (places in the range, `to` excluded) of `days` onto
/// `line`, one character a day: a blank for a day without messages, else its step beside
/// `highest`.
void writeSparkline(LineWriter& line, const DailyCounts& days, std::size_t from, std::size_t to,
                    std::uint64_t highest, Terminal terminal);

/// The sparkline of the `dayCount` days of a range, beside its busiest day, as one text.
std::string sparkline(const DailyCounts& days, std::size_t dayCount, Terminal terminal);

}  // namespace pelna
