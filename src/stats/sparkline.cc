/*
 * Draws each count as one character, scaled against the highest count.
 */
#include "stats/sparkline.h"

#include <algorithm>

namespace pelna {

std::string sparkline(const std::vector<std::uint64_t>& counts, Terminal terminal) {
  const std::uint64_t highest = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
  std::string out;
  for (const std::uint64_t n : counts) {
    if (n == 0) {
      out += ' ';
      continue;
    }
    // Integer division rounded up: 1 of 1000 gives (8 + 999) / 1000 = 1. A nonzero n means highest
    // is nonzero too.
    const std::uint64_t step = std::min<std::uint64_t>(8, (n * 8 + highest - 1) / highest);
    if (terminal == Terminal::utf8) {
      out += kBlockSteps[step - 1];
    } else {
      out += kAsciiSteps[step - 1];
    }
  }
  return out;
}

}  // namespace pelna
