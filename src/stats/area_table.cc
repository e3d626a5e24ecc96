/*
 * Lays out traffic figures as text in three forms: a table for a terminal, a matrix of periods by
 * area, and plain CP437 lines for a message. The public functions fill a Grid of cells, with empty
 * rows setting off the head and the total, and pass it to layOut, which returns the finished
 * lines. Rows arrive already chosen and ordered, and the totals are computed from those rows
 * alone. A Target tells the name cells which encoding to use, so the terminal table and the
 * message share figureGrid.
 */
#include "stats/area_table.h"

#include <algorithm>
#include <cstdio>

#include "scan/tally.h"
#include "stats/sparkline.h"
#include "stats/text_grid.h"

namespace pelna {

// An echo area whose own tag is NETMAIL gives the same text as the netmail row, so the name does
// not identify an area by itself; its kind is needed too.
Text areaName(const AreaTraffic& area) {
  switch (area.kind) {
    case AreaKind::netmail: return "NETMAIL";
    case AreaKind::overflow: return kOverflowName;
    case AreaKind::echo: break;
  }
  return area.tag;
}

const char* kindName(AreaKind kind) {
  switch (kind) {
    case AreaKind::netmail: return "netmail";
    case AreaKind::overflow: return "overflow";
    case AreaKind::echo: break;
  }
  return "echo";
}

namespace {

// What the cells of a table are made for.
struct Target {
  bool message = false;  // plain CP437 for a stored message, else a terminal
  // nameCell does not look at this when message is true.
  Terminal terminal = Terminal::utf8;
};

// The width is the number of CP437 bytes, one column each, and not the size of the converted text:
// ñ is one byte in CP437 but two in UTF-8, which would push the columns out of line.
Cell nameCell(const Text& cp437, const Target& target) {
  if (target.message) return {plainCp437(cp437), cp437.size(), false};
  return {terminalText(cp437, target.terminal), cp437.size(), false};
}

Cell countCell(std::uint64_t n) { return rightCell(std::to_string(n)); }

// One decimal, so 2.333 shows as 2.3. snprintf cuts a text that would not fit in the buffer.
Cell rateCell(double perDay) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", perDay);
  return rightCell(text);
}

Cell dayCell(const std::optional<DayNumber>& day) { return leftCell(day ? isoDate(*day) : "-"); }

// The width is one column per day, whatever number of bytes the terminal's step characters take.
Cell sparkCell(const std::vector<std::uint64_t>& counts, Terminal terminal) {
  return {sparkline(counts, terminal), counts.size(), false};
}

Text totalName(std::size_t areas) { return "Total (" + std::to_string(areas) + ")"; }

// The cells must stay in the order of figureGrid's headings from the second column on. A summary
// without an area is a total: it has no first or last day, and the null test keeps s.area from
// being followed.
std::vector<Cell> figureCells(const AreaSummary& s) {
  const bool total = s.area == nullptr;
  return {countCell(s.messages),
          rateCell(s.perDay),
          countCell(s.recent),
          countCell(s.forYou),
          total ? leftCell("") : dayCell(s.area->firstSeen),
          total ? leftCell("") : dayCell(s.area->lastSeen)};
}

Grid figureGrid(const Traffic& traffic, const std::vector<AreaSummary>& rows, const Target& target, bool withSpark) {
  Grid grid;
  std::vector<Cell> head{leftCell("Area"),    rightCell("Mensajes"), rightCell("Por dia"), rightCell("7 dias"),
                         rightCell("Para ti"), leftCell("Primero"),   leftCell("Ultimo")};
  if (withSpark) head.push_back(leftCell("Diario"));
  grid.push_back(head);
  grid.push_back({});
  for (const AreaSummary& s : rows) {
    // Rows must point to an area; a summary with a null area is accepted by figureCells but not
    // here.
    std::vector<Cell> row{nameCell(areaName(*s.area), target)};
    for (Cell& c : figureCells(s)) row.push_back(std::move(c));
    if (withSpark) row.push_back(sparkCell(s.area->messages, target.terminal));
    grid.push_back(std::move(row));
  }
  grid.push_back({});
  std::vector<Cell> total{leftCell(totalName(rows.size()))};
  for (Cell& c : figureCells(totalOf(rows, traffic.dayCount()))) total.push_back(std::move(c));
  if (withSpark) total.push_back(sparkCell(dailyTotal(rows, traffic.dayCount()), target.terminal));
  grid.push_back(std::move(total));
  return grid;
}

// Both ends of the period count, and it must lie inside the range that daily covers, since the
// index is not checked. With a range from day 100, the period 103 to 105 adds daily[3], daily[4]
// and daily[5].
std::uint64_t sumOver(const std::vector<std::uint64_t>& daily, DayNumber rangeFirst, const DayRange& period) {
  std::uint64_t n = 0;
  for (DayNumber d = period.first; d <= period.last; ++d) n += daily[static_cast<std::size_t>(d - rangeFirst)];
  return n;
}

}  // namespace

// The wording is plain ASCII without accents, so the same bytes serve the CP437 message and a
// terminal.
Text rangeTitle(const Traffic& traffic) {
  const std::size_t days = traffic.dayCount();
  return "Trafico del " + isoDate(traffic.first) + " al " + isoDate(traffic.last) + " (" + std::to_string(days) +
         (days == 1 ? " dia)" : " dias)");
}

std::vector<std::string> areaTable(const Traffic& traffic, const std::vector<AreaSummary>& rows, const Text& title,
                                   Terminal terminal) {
  std::vector<std::string> lines{terminalText(title, terminal)};
  for (std::string& line : layOut(figureGrid(traffic, rows, {false, terminal}, true))) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> periodMatrix(const Traffic& traffic, const std::vector<AreaSummary>& rows, PeriodKind kind,
                                      Terminal terminal) {
  const Target target{false, terminal};
  const std::vector<DayRange> periods = periodsOf(kind, traffic.first, traffic.last);
  Grid grid;
  std::vector<Cell> head{leftCell("Area")};
  for (const DayRange& p : periods) {
    // The first column is headed by the first day of the range even when that falls inside a week.
    // Day and week headings leave out the year, so a range longer than a year repeats them.
    head.push_back(rightCell(kind == PeriodKind::month ? isoMonth(p.first) : monthAndDay(p.first)));
  }
  head.push_back(rightCell("Total"));
  grid.push_back(std::move(head));
  grid.push_back({});
  for (const AreaSummary& s : rows) {
    std::vector<Cell> row{nameCell(areaName(*s.area), target)};
    for (const DayRange& p : periods) row.push_back(countCell(sumOver(s.area->messages, traffic.first, p)));
    row.push_back(countCell(s.messages));
    grid.push_back(std::move(row));
  }
  grid.push_back({});
  const std::vector<std::uint64_t> daily = dailyTotal(rows, traffic.dayCount());
  std::vector<Cell> total{leftCell(totalName(rows.size()))};
  for (const DayRange& p : periods) total.push_back(countCell(sumOver(daily, traffic.first, p)));
  // Taken from the same daily series as the period columns; the periods join up without gaps from
  // first to last, so the columns of this row add up to it.
  total.push_back(countCell(sumOf(daily)));
  grid.push_back(std::move(total));

  const char* per = kind == PeriodKind::day ? "dia" : kind == PeriodKind::week ? "semana (de lunes)" : "mes";
  std::vector<std::string> lines{terminalText(rangeTitle(traffic) + ", mensajes por " + per, terminal)};
  for (std::string& line : layOut(grid)) lines.push_back(std::move(line));
  return lines;
}

namespace {

// A tag wider than a whole line, alone on its lines: continued on the next, never cut.
std::vector<Text> foldedLines(const std::vector<Text>& lines) {
  std::vector<Text> folded;
  for (const Text& line : lines) {
    // The test for 0 lets an empty line through once; without it the blank lines of the message
    // would vanish. A line of 100 characters becomes 79 and 21, and one of 158 gives two full
    // lines with no empty third.
    for (std::size_t from = 0; from == 0 || from < line.size(); from += kMessageWidth) {
      folded.push_back(line.substr(from, kMessageWidth));
    }
  }
  return folded;
}

std::vector<Text> messageLines(const Traffic& traffic, const std::vector<AreaSummary>& rows);

}  // namespace

std::vector<Text> messageTable(const Traffic& traffic, const std::vector<AreaSummary>& rows) {
  // Folding comes last, so the width limit holds for whatever messageLines produces, long names
  // included.
  return foldedLines(messageLines(traffic, rows));
}

namespace {

std::vector<Text> messageLines(const Traffic& traffic, const std::vector<AreaSummary>& rows) {
  const Target target{true, Terminal::ascii};
  std::vector<Text> lines{rangeTitle(traffic), ""};
  const Grid figures = figureGrid(traffic, rows, target, false);
  Grid withoutNames;
  // Drops the name column to learn how wide the figures are without it. Empty rows are copied as
  // they are, because begin() + 1 would run past their end.
  for (const auto& row : figures) withoutNames.emplace_back(row.empty() ? row.begin() : row.begin() + 1, row.end());
  std::size_t figuresWidth = 0;
  for (const std::string& line : layOut(withoutNames)) figuresWidth = std::max(figuresWidth, line.size());
  // Leaves the names what the figures and one space do not use: figures 50 wide give 79 - 50 - 1 =
  // 28. From a width of 74 on the limit is fixed at 4, which also keeps the unsigned subtraction
  // from wrapping round.
  const std::size_t tagLimit = kMessageWidth > figuresWidth + 5 ? kMessageWidth - figuresWidth - 1 : 4;
  for (std::string& line : layOut(figures, tagLimit)) lines.push_back(std::move(line));

  lines.push_back("");
  lines.push_back("Mensajes de cada dia (" + std::string(kAsciiSteps) + " de menos a mas):");
  lines.push_back("");
  const std::size_t days = traffic.dayCount();
  constexpr std::size_t kShortestTagColumn = 8;
  // The 3 is the two bars and the space before them. Up to 68 days fit beside the names: 68 + 3 +
  // 8 is exactly 79, and the name column is then 8 wide.
  if (days + 3 + kShortestTagColumn <= kMessageWidth) {
    Grid sparks;
    for (const AreaSummary& s : rows) {
      const std::string spark = sparkline(s.area->messages, Terminal::ascii);
      sparks.push_back({nameCell(areaName(*s.area), target), {"|" + spark + "|", days + 2, false}});
    }
    for (std::string& line : layOut(sparks, kMessageWidth - days - 3)) lines.push_back(std::move(line));
    return lines;
  }
  // Too many days for one line: the name, then the days in lines of their own.
  const std::size_t chunk = kMessageWidth - 2;
  // With the indent of two a piece holds 77 days, so 100 days take lines of 77 and 23. ASCII steps
  // are single bytes, so substr cannot split one.
  for (const AreaSummary& s : rows) {
    lines.push_back(nameCell(areaName(*s.area), target).shown);
    const std::string spark = sparkline(s.area->messages, Terminal::ascii);
    for (std::size_t from = 0; from < spark.size(); from += chunk) lines.push_back("  " + spark.substr(from, chunk));
  }
  return lines;
}

}  // namespace

}  // namespace pelna
