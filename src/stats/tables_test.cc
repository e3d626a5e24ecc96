/*
 * Checks how daily counts, area tags and tables come out as text, mostly by tables of inputs and
 * expected strings. The sparkline, tag and grid tests stand alone. The summary and message table
 * tests share the ten-day traffic of sample(), whose areas are built so that each sort order and
 * filter has something to tell apart; changing its numbers or the order of its areas breaks
 * expectations further down.
 */
#include <gtest/gtest.h>

#include "scan/tally.h"
#include "stats/area_table.h"
#include "stats/sparkline.h"
#include "stats/summary.h"
#include "stats/tag_text.h"
#include "stats/text_grid.h"
#include "testing/daily_counts.h"

namespace pelna {
namespace {

using testing::countsOf;
using testing::messagesByDay;

// The highest day takes the eighth step, and a day with mail never drops to a blank: 1 of 1000 is
// still the lowest mark. A range of zeros gives blanks, an empty one an empty string.
TEST(Sparkline, StepsOfTheHighestDay) {
  struct {
    std::vector<std::uint64_t> counts;
    const char* utf8;
    const char* ascii;
  } rows[] = {
      {{}, "", ""},
      {{0, 0}, "  ", "  "},
      {{1, 2, 3, 4, 5, 6, 7, 8}, "▁▂▃▄▅▆▇█", ".:-=+*#@"},
      {{0, 1, 1000}, " ▁█", " .@"},  // a single message still shows
      {{5}, "█", "@"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ascii);
    EXPECT_EQ(sparkline(countsOf(row.counts), row.counts.size(), Terminal::utf8), row.utf8);
    EXPECT_EQ(sparkline(countsOf(row.counts), row.counts.size(), Terminal::ascii), row.ascii);
  }
}

// The step is count * 8 / highest rounded up, but that product must not be formed in 64 bits.
// UINT64_MAX / 8 + 1 is 2^61, whose eightfold wraps to 0, yet the step wanted is 2, because it
// lies just above one eighth. Half of kLargest, rounded down, lies just below four eighths and
// gives 4.
TEST(Sparkline, StepsOfAnyCount) {
  constexpr std::uint64_t kLargest = 9223372036854775807u;  // the largest count a history holds
  struct {
    std::uint64_t count, highest;
    int want;
  } rows[] = {
      {0, 0, 0},
      {1, 1, 8},
      {1, 8, 1},
      {5, 8, 5},
      {1, kLargest, 1},
      {kLargest, kLargest, 8},
      {kLargest / 2, kLargest, 4},
      {UINT64_MAX / 8 + 1, UINT64_MAX, 2},
      {UINT64_MAX, UINT64_MAX, 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.count) + " of " + std::to_string(row.highest));
    EXPECT_EQ(sparkStep(row.count, row.highest), row.want);
  }
  // Only days 1 and 3 are held; the other three of the five places must come out as blanks.
  EXPECT_EQ(sparkline(DailyCounts{{1, kLargest, 0}, {3, 1, 0}}, 5, Terminal::ascii), " @ . ");
}

// Control bytes become glyphs in UTF-8 and question marks elsewhere. A stored message keeps bytes
// above 0x7F, which ASCII output replaces. The second text is given its length because it holds a
// NUL, and one ASCII literal is split where two question marks and a less-than sign would spell a
// trigraph.
TEST(TagText, NoByteDrivesAnOutput) {
  struct {
    Text tag;
    const char* utf8;
    const char* ascii;
    const char* message;
    const char* xml;
  } rows[] = {
      {"R50.SYSOP", "R50.SYSOP", "R50.SYSOP", "R50.SYSOP", "R50.SYSOP"},
      {"\x1b[2J\x07", "←[2J•", "?[2J?", "?[2J?", "←[2J•"},
      {Text("A\0B\r\n\x7f", 6), "A B♪◙⌂", "A?B???", "A?B???", "A B♪◙⌂"},
      {"\x9b\xa5<&>\"'", "¢Ñ<&>\"'", "??" "<&>\"'", "\x9b\xa5<&>\"'", "¢Ñ&lt;&amp;&gt;&quot;&#39;"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ascii);
    EXPECT_EQ(terminalText(row.tag, Terminal::utf8), row.utf8);
    EXPECT_EQ(terminalText(row.tag, Terminal::ascii), row.ascii);
    EXPECT_EQ(plainCp437(row.tag), row.message);
    EXPECT_EQ(xmlText(row.tag), row.xml);
  }
}

TEST(TextGrid, ColumnsAndLongFirstCells) {
  // The empty row stands for the rule of dashes.
  const Grid grid{{leftCell("Area"), rightCell("N")}, {}, {leftCell("A.VERY.LONG.AREA"), rightCell("12")},
                  {leftCell("SHORT"), rightCell("3")}};
  EXPECT_EQ(layOut(grid), (std::vector<std::string>{"Area              N", "---------------- --",
                                                    "A.VERY.LONG.AREA 12", "SHORT             3"}));
  // The 16-column tag passes the limit of 6, so it doesn't count and SHORT sets the first column
  // to 5. The tag gets its own line, and its number follows after 5 blanks and the gap.
  EXPECT_EQ(layOut(grid, 6), (std::vector<std::string>{"Area   N", "----- --", "A.VERY.LONG.AREA", "      12",
                                                       "SHORT  3"}));
  // A cell's width is its columns, not its bytes.
  EXPECT_EQ(layOut({{Cell{"▁█", 2, false}, rightCell("1")}, {leftCell("abc"), rightCell("22")}}),
            (std::vector<std::string>{"▁█   1", "abc 22"}));
}

// The areas total 1, 90, 45, 7 and 20 messages. The overflow has the most and stands second, so a
// row order taken from counts or from input alone would show.
Traffic sample() {
  Traffic t;
  t.first = 20800;
  t.last = 20809;  // ten days
  t.areas = {
      {AreaKind::netmail, "NETMAIL", countsOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 20809, 20809},
      {AreaKind::overflow, "", countsOf({9, 9, 9, 9, 9, 9, 9, 9, 9, 9}), 20700, 20809},
      {AreaKind::echo, "OLD.BUSY", countsOf({9, 9, 9, 9, 9, 0, 0, 0, 0, 0}), 20000, 20804},
      {AreaKind::echo, "NEW.RISING", countsOf({0, 0, 0, 0, 0, 0, 0, 1, 2, 4}), 20807, 20809},
      {AreaKind::echo, "STEADY", countsOf({2, 2, 2, 2, 2, 2, 2, 2, 2, 2}), 20100, 20809},
  };
  return t;
}

StatsOptions sortedBy(SortOrder sort) {
  StatsOptions o;
  o.sort = sort;
  return o;
}

StatsOptions quietFor(int days) {
  StatsOptions o;
  o.quietSince = days;
  return o;
}

StatsOptions matching(const std::string& pattern) {
  StatsOptions o;
  o.areaPattern = pattern;
  return o;
}

std::vector<std::string> tagsOf(const std::vector<AreaSummary>& rows) {
  std::vector<std::string> tags;
  for (const AreaSummary& s : rows) tags.push_back(areaName(*s.area));
  return tags;
}

// The netmail stays first with its single message and the overflow last with its 90; only the echo
// areas between them change places with the sort order.
TEST(Summary, OrdersNetmailFirstAndTheOverflowLast) {
  const Traffic t = sample();
  const std::vector<AreaSummary> all = summarize(t);
  struct {
    SortOrder sort;
    std::vector<std::string> want;
  } rows[] = {
      {SortOrder::messages, {"NETMAIL", "OLD.BUSY", "STEADY", "NEW.RISING", kOverflowName}},
      {SortOrder::area, {"NETMAIL", "NEW.RISING", "OLD.BUSY", "STEADY", kOverflowName}},
      {SortOrder::last, {"NETMAIL", "NEW.RISING", "STEADY", "OLD.BUSY", kOverflowName}},
      {SortOrder::trend, {"NETMAIL", "NEW.RISING", "STEADY", "OLD.BUSY", kOverflowName}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.want[1]);
    EXPECT_EQ(tagsOf(chooseAndOrder(all, t, sortedBy(row.sort))), row.want);
  }
  // OLD.BUSY was last seen on 20804, exactly 5 days before the range ends, so the limit is
  // inclusive; at 10 days nothing is left.
  EXPECT_EQ(tagsOf(chooseAndOrder(all, t, quietFor(5))), (std::vector<std::string>{"OLD.BUSY"}));
  EXPECT_EQ(tagsOf(chooseAndOrder(all, t, quietFor(10))), (std::vector<std::string>{}));
  // A lower-case pattern finds upper-case tags; OLD.BUSY has no E and drops out.
  EXPECT_EQ(tagsOf(chooseAndOrder(all, t, matching("*e*"))),
            (std::vector<std::string>{"NETMAIL", "STEADY", "NEW.RISING"}));

  // Relies on summarize keeping the order of t.areas, where index 2 is OLD.BUSY: five days of 9
  // make 45, or 4.5 over ten days. Of the last seven days only the first two have mail, hence 18.
  const AreaSummary busy = all[2];
  EXPECT_EQ(busy.messages, 45u);
  EXPECT_EQ(busy.recent, 18u);  // the last seven days
  EXPECT_DOUBLE_EQ(busy.perDay, 4.5);
  const AreaSummary total = totalOf(all, t.dayCount());
  EXPECT_EQ(total.messages, 1u + 90 + 45 + 7 + 20);
  // The last day, for one, adds 1 + 9 + 0 + 4 + 2 = 16.
  EXPECT_EQ(messagesByDay(dailyTotal(all), 10), (std::vector<std::uint64_t>{20, 20, 20, 20, 20, 11, 11, 12, 13, 16}));
}

TEST(MessageTable, PlainCp437Within79Columns) {
  Traffic t = sample();
  // 66 characters with an escape byte near the end: short enough not to be cut, too long to share
  // its line with the numbers.
  t.areas[2].tag = "AN.AREA.WHOSE.TAG.IS.FAR.TOO.LONG.FOR.THE.COLUMN.OF.A.MESSAGE.\x1b[2J";
  const std::vector<Text> lines = messageTable(t, chooseAndOrder(summarize(t), t, {}));
  bool longTagAlone = false;
  for (const Text& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), kMessageWidth);
    // The cast keeps CP437 bytes above 0x7F from counting as negative and failing the check.
    for (const char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    longTagAlone = longTagAlone || line == "AN.AREA.WHOSE.TAG.IS.FAR.TOO.LONG.FOR.THE.COLUMN.OF.A.MESSAGE.?[2J";
  }
  EXPECT_TRUE(longTagAlone);
  EXPECT_EQ(lines.front(), "Trafico del 2026-12-13 al 2026-12-22 (10 dias)");

  // A tag longer than kShownTagLength is cut there with the mark, and what remains longer
  // than a line is continued on the next one.
  const Text huge = std::string(100, 'A') + "B";
  t.areas[2].tag = huge;
  const std::vector<Text> folded = messageTable(t, chooseAndOrder(summarize(t), t, {}));
  // The 101 characters are cut to 77 and three dots, 80 in all. A line holds 79, so the last dot
  // alone goes to the next one.
  const Text cut = std::string(77, 'A') + "...";
  std::size_t at = 0;
  for (; at < folded.size() && folded[at] != cut.substr(0, 79); ++at) {
  }
  // Fatal if the cut tag isn't found or is the last line, as the next check reads the line after
  // it.
  ASSERT_LT(at + 1, folded.size());
  EXPECT_EQ(folded[at + 1], ".");
  for (const Text& line : folded) {
    EXPECT_LE(line.size(), kMessageWidth) << line;
    // The tag's last three characters lie past the cut and must not turn up anywhere.
    EXPECT_EQ(line.find("AAB"), Text::npos) << line;
  }

  // A range too long for one line of days: each area's days on lines of their own.
  t.last = t.first + 199;
  for (AreaTraffic& a : t.areas) {
    // The first ten days keep their counts and the other 190 get one message each, so no area has
    // a gap in its days.
    std::vector<std::uint64_t> messages = messagesByDay(a.days, 10);
    messages.resize(200, 1);
    a.days = countsOf(messages);
  }
  for (const Text& line : messageTable(t, chooseAndOrder(summarize(t), t, {}))) EXPECT_LE(line.size(), kMessageWidth) << line;
}

}  // namespace
}  // namespace pelna
