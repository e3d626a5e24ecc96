#pragma once
// A sparkline: one character a day, its height the day's count beside the highest one.

#include <cstdint>
#include <string>
#include <vector>

#include "stats/tag_text.h"

namespace pelna {

/// The eight steps on a UTF-8 terminal, lowest first.
inline constexpr const char* kBlockSteps[8] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                               "\u2585", "\u2586", "\u2587", "\u2588"};
/// The eight steps in ASCII, lowest first.
inline constexpr const char kAsciiSteps[9] = ".:-=+*#@";

/// One character per count: a blank for 0, else the step of count/highest in eighths,
/// rounded up, so every day with a message shows.
std::string sparkline(const std::vector<std::uint64_t>& counts, Terminal terminal);

}  // namespace pelna
