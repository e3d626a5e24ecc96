/*
 * Turns the daily counts of a range into one character a day. sparkStep scales a count to a step,
 * writeSparkline walks the sorted days and fills the gaps between them with blanks, and sparkline
 * wraps that walk to return a single string scaled to its own busiest day.
 */
#include "stats/sparkline.h"

#include <algorithm>

#include "stats/summary.h"

namespace pelna {

int sparkStep(std::uint64_t count, std::uint64_t highest) {
  // Zero is no step of the tables: callers index with step - 1, so they must leave out days
  // without messages first.
  if (count == 0 || highest == 0) return 0;
  // count * 8 needs 67 bits for the largest counts.
  const auto eighths = static_cast<unsigned __int128>(count) * 8;
  // Adding highest - 1 makes the division round up: 1 beside 100 gives (8 + 99) / 100 = 1, and 51
  // beside 100 gives (408 + 99) / 100 = 5.
  const auto step = (eighths + highest - 1) / highest;
  return static_cast<int>(std::min<unsigned __int128>(8, std::max<unsigned __int128>(1, step)));
}

void writeSparkline(LineWriter& line, const DailyCounts& days, std::size_t from, std::size_t to,
                    std::uint64_t highest, Terminal terminal) {
  // The first place not yet written. With days 1 and 3 of a range 0 to 5, one blank goes before
  // each step and one after the last.
  std::size_t at = from;
  // The binary search needs the days in ascending order, as does the gap arithmetic below.
  auto d = std::lower_bound(days.begin(), days.end(), from,
                            [](const DayCount& c, std::size_t day) { return c.day < day; });
  for (; d != days.end() && d->day < to; ++d) {
    if (d->messages == 0) continue;
    line.blanks(d->day - at);
    const int step = sparkStep(d->messages, highest);
    if (terminal == Terminal::utf8) {
      line.text(kBlockSteps[step - 1]);
    } else {
      line.text(std::string_view(&kAsciiSteps[step - 1], 1));
    }
    at = d->day + 1;
  }
  // Pads to the full width, so that lines of different areas stay aligned; the test keeps the
  // unsigned difference from wrapping.
  line.blanks(to > at ? to - at : 0);
}

std::string sparkline(const DailyCounts& days, std::size_t dayCount, Terminal terminal) {
  std::string out;
  LineWriter line([&](const std::string& l) { out = l; });
  writeSparkline(line, days, 0, dayCount, busiestDay(days), terminal);
  // The bar stands after the trailing blanks, so the line does not end in one. endLine must hand
  // the text to the lambda before pop_back takes its last character off.
  line.text("|");
  line.endLine();
  out.pop_back();
  return out;
}

}  // namespace pelna
