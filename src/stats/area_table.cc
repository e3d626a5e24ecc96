/*
 * Renders traffic summaries as text tables, for a terminal or for a posted message. The writers
 * work in two passes: they measure the head, the rows and the totals, then write the same cells
 * through a LineWriter, since a column's width is known only after its last row. A Target carries
 * what the cells are made for, so the terminal and message tables share headCells and figureRow.
 * Sparklines are drawn after a row's cells, outside the column grid.
 */
#include "stats/area_table.h"

#include <algorithm>
#include <cstdio>

#include "scan/tally.h"
#include "stats/sparkline.h"
#include "stats/text_grid.h"

namespace pelna {

Text areaName(const AreaTraffic& area) {
  switch (area.kind) {
    case AreaKind::netmail: return "NETMAIL";
    case AreaKind::overflow: return kOverflowName;
    case AreaKind::echo: break;
  }
  return area.tag;
}

namespace {

// What the cells of a table are made for.
struct Target {
  bool message = false;  // plain CP437 for a stored message, else a terminal
  Terminal terminal = Terminal::utf8;
  bool trafficRecorded = false;  // the range has bytes and dupes to show
};

Cell nameCell(const Text& name, const Target& target) {
  // The width is taken from the tag before conversion, as a character can become several bytes in
  // UTF-8 and padding by bytes would shift the columns.
  const Text shown = shownTag(name);
  if (target.message) return {plainCp437(shown), shown.size(), false};
  return {terminalText(shown, target.terminal), shown.size(), false};
}

Cell countCell(std::uint64_t n) { return rightCell(std::to_string(n)); }

Cell rateCell(double perDay) {
  char text[32];
  // snprintf cuts a figure too long for the buffer instead of writing past it.
  std::snprintf(text, sizeof text, "%.1f", perDay);
  return rightCell(text);
}

Cell dayCell(const std::optional<DayNumber>& day) { return leftCell(day ? isoDate(*day) : "-"); }

Text totalName(std::size_t areas) { return "Total (" + std::to_string(areas) + ")"; }

// A terminal's table has the traffic tables' columns too; the posted message keeps to the
// figures that fit its 79 columns.
// A range without them (a version 1 history, days before pelna recorded them) has the
// table as it always was.
bool trafficColumns(const Target& target) { return !target.message && target.trafficRecorded; }

// The order and number of these cells must match figureRow, and their number figureColumns: five,
// two more with traffic columns, then the two dates.
std::vector<Cell> headCells(const Target& target) {
  std::vector<Cell> head{leftCell("Area"), rightCell("Mensajes"), rightCell("Por dia"), rightCell("7 dias"),
                         rightCell("Para ti")};
  if (trafficColumns(target)) {
    head.push_back(rightCell("Bytes"));
    head.push_back(rightCell("Dupes"));
  }
  head.push_back(leftCell("Primero"));
  head.push_back(leftCell("Ultimo"));
  return head;
}

// The name and the figures of an area's row, or of the totals' row when `s.area` is null.
std::vector<Cell> figureRow(const AreaSummary& s, std::size_t areas, const Target& target) {
  const bool total = s.area == nullptr;
  std::vector<Cell> row{total ? leftCell(totalName(areas)) : nameCell(areaName(*s.area), target),
                        countCell(s.messages), rateCell(s.perDay), countCell(s.recent), countCell(s.forYou)};
  if (trafficColumns(target)) {
    row.push_back(countCell(s.bytes));
    row.push_back(countCell(s.dupes));
  }
  // The totals have no dates, but empty cells keep the row as long as the head.
  row.push_back(total ? leftCell("") : dayCell(s.area->firstSeen));
  row.push_back(total ? leftCell("") : dayCell(s.area->lastSeen));
  return row;
}

// Also the index of the first column after the figures, counted from 0, which writeAreaTable uses
// for the daily column.
std::size_t figureColumns(const Target& target) { return trafficColumns(target) ? 9 : 7; }

// Each line cut into pieces of at most kMessageWidth characters.
std::function<void(const std::string&)> folding(const std::function<void(const Text&)>& each) {
  // Holds `each` by reference, so the function returned must not outlive it.
  return [&each](const std::string& line) {
    // The test for 0 lets an empty line through as one empty piece, which keeps the blank lines of
    // the message. With a width of 79, a line of 160 characters gives pieces of 79, 79 and 2, and
    // one of exactly 79 gives a single piece.
    for (std::size_t from = 0; from == 0 || from < line.size(); from += kMessageWidth) {
      each(line.substr(from, kMessageWidth));
    }
  };
}

}  // namespace

Text rangeTitle(const Traffic& traffic) {
  const std::size_t days = traffic.dayCount();
  return "Trafico del " + isoDate(traffic.first) + " al " + isoDate(traffic.last) + " (" + std::to_string(days) +
         (days == 1 ? " dia)" : " dias)");
}

void writeSilentAreas(std::ostream& out, const std::vector<SilentArea>& areas, std::size_t listed, const Text& title,
                      Terminal terminal) {
  const Target target{false, terminal};
  const std::vector<Cell> head{leftCell("Area"), leftCell("Ultimo")};
  const auto row = [&](const SilentArea& a) { return std::vector<Cell>{nameCell(a.tag, target), dayCell(a.lastSeen)}; };
  // Silent areas out of those listed, such as "Total (3 de 12)".
  const std::vector<Cell> total{leftCell("Total (" + std::to_string(areas.size()) + " de " + std::to_string(listed) + ")"),
                                leftCell("")};
  Columns columns;
  columns.measure(head);
  for (const SilentArea& a : areas) columns.measure(row(a));
  columns.measure(total);
  LineWriter line(out);
  line.text(terminalText(title, terminal));
  line.endLine();
  columns.writeRow(line, head);
  line.endLine();
  columns.writeRule(line);
  line.endLine();
  for (const SilentArea& a : areas) {
    columns.writeRow(line, row(a));
    line.endLine();
  }
  columns.writeRule(line);
  line.endLine();
  columns.writeRow(line, total);
  line.endLine();
}

void writeAreaTable(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, const Text& title,
                    Terminal terminal) {
  const Target target{false, terminal, traffic.trafficRecorded};
  const std::size_t days = traffic.dayCount();
  const AreaSummary total = totalOf(rows, days);
  std::vector<Cell> head = headCells(target);
  head.push_back(leftCell("Diario"));
  Columns columns;
  columns.measure(head);
  for (const AreaSummary& s : rows) columns.measure(figureRow(s, rows.size(), target));
  columns.measure(figureRow(total, rows.size(), target));
  // figureRow has no cell for the sparkline, so its column gets its width here, one place per day.
  columns.widen(figureColumns(target), days);

  LineWriter line(out);
  line.text(terminalText(title, terminal));
  line.endLine();
  columns.writeRow(line, head);
  line.endLine();
  columns.writeRule(line);
  line.endLine();
  const auto writeRow = [&](const AreaSummary& s, const DailyCounts& daily) {
    columns.writeRow(line, figureRow(s, rows.size(), target));
    line.blanks(1);
    // The scale is the row's own busiest day: sparklines show the shape of an area's traffic and
    // their heights can't be compared between rows.
    writeSparkline(line, daily, 0, days, busiestDay(daily), terminal);
    line.endLine();
  };
  // These rows need an area that is not null; the totals' row has none and takes its days from
  // dailyTotal.
  for (const AreaSummary& s : rows) writeRow(s, s.area->days);
  columns.writeRule(line);
  line.endLine();
  writeRow(total, dailyTotal(rows));
}

namespace {

// The columns of the periods: each as wide as its name and its largest sum, in a byte (a
// range may have millions of days).
struct PeriodColumns {
  std::vector<unsigned char> widths;
  // Adds up the days of a period and notes the sum's width when the next period begins. The days
  // must come in ascending order, or a period met twice would be measured in parts. Periods
  // without messages are passed over, as their "0" is no wider than the label the column starts
  // with.
  void measure(const DailyCounts& daily, PeriodKind kind, const Traffic& traffic) {
    std::size_t period = 0;
    std::uint64_t sum = 0;
    const auto note = [&] {
      // A 64-bit sum has at most 20 digits, so its length fits the byte.
      widths[period] = std::max<unsigned char>(widths[period], static_cast<unsigned char>(std::to_string(sum).size()));
    };
    for (const DayCount& d : daily) {
      const std::size_t p = periodIndex(kind, traffic.first, traffic.first + d.day);
      if (p != period) {
        note();
        period = p;
        sum = 0;
      }
      sum += d.messages;
    }
    // The last period has no successor to trigger its note. With no days at all this notes a 0 for
    // the first period.
    note();
  }
};

}  // namespace

void writePeriodMatrix(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows,
                       PeriodKind kind, Terminal terminal) {
  const Target target{false, terminal};
  const auto periodLabel = [&](const DayRange& p) { return kind == PeriodKind::month ? isoMonth(p.first) : monthAndDay(p.first); };
  // One more than the index of the last day's period, so that widths has an entry for each period
  // the rows below step through.
  const std::size_t periods = periodIndex(kind, traffic.first, traffic.last) + 1;
  // The first period's label gives the starting width for all the columns.
  PeriodColumns columns{std::vector<unsigned char>(periods, static_cast<unsigned char>(periodLabel({traffic.first, traffic.first}).size()))};
  const DailyCounts daily = dailyTotal(rows);
  std::uint64_t sumOfAll = 0;
  for (const DayCount& d : daily) sumOfAll += d.messages;
  std::size_t nameWidth = std::string_view("Area").size(), totalWidth = std::string_view("Total").size();
  for (const AreaSummary& s : rows) {
    nameWidth = std::max(nameWidth, nameCell(areaName(*s.area), target).width);
    totalWidth = std::max(totalWidth, std::to_string(s.messages).size());
    columns.measure(s.area->days, kind, traffic);
  }
  const Text totalText = totalName(rows.size());
  nameWidth = std::max(nameWidth, totalText.size());
  totalWidth = std::max(totalWidth, std::to_string(sumOfAll).size());
  // The totals are measured too, since they can be wider than any area's figure: two areas with 60
  // messages each need two digits, their sum 120 needs three.
  columns.measure(daily, kind, traffic);

  LineWriter line(out);
  const char* per = kind == PeriodKind::day ? "dia" : kind == PeriodKind::week ? "semana (de lunes)" : "mes";
  line.text(terminalText(rangeTitle(traffic) + ", mensajes por " + per, terminal));
  line.endLine();
  const auto rightAligned = [&](const std::string& shown, std::size_t width) {
    // One blank always parts the columns. The comparison keeps the unsigned subtraction from
    // wrapping when the text is wider than its column; "42" in a column of 5 gets 1 + 3 blanks.
    line.blanks(1 + (width > shown.size() ? width - shown.size() : 0));
    line.text(shown);
  };
  const auto leftAligned = [&](const Cell& cell) {
    line.text(cell.shown);
    line.blanks(nameWidth > cell.width ? nameWidth - cell.width : 0);
  };
  leftAligned(leftCell("Area"));
  std::size_t p = 0;
  forEachPeriod(kind, traffic.first, traffic.last, [&](const DayRange& r) { rightAligned(periodLabel(r), columns.widths[p++]); });
  rightAligned("Total", totalWidth);
  line.endLine();
  const auto rule = [&] {
    line.text(std::string(nameWidth, '-'));
    for (const unsigned char w : columns.widths) rightAligned(std::string(w, '-'), w);
    rightAligned(std::string(totalWidth, '-'), totalWidth);
    line.endLine();
  };
  rule();
  const auto writeRow = [&](const Cell& name, const DailyCounts& days, std::uint64_t sum) {
    leftAligned(name);
    // One cursor serves the whole row and moves forward with the periods, so each take holds the
    // messages since the previous one. It is given the period's last day counted from the range's
    // first: for weeks, a range that starts on a Wednesday first takes up to day 4, the Sunday.
    PeriodCursor cursor(days);
    std::size_t at = 0;
    forEachPeriod(kind, traffic.first, traffic.last, [&](const DayRange& r) {
      rightAligned(std::to_string(cursor.takeUpTo(static_cast<std::size_t>(r.last - traffic.first)).messages),
                   columns.widths[at++]);
    });
    rightAligned(std::to_string(sum), totalWidth);
    line.endLine();
  };
  for (const AreaSummary& s : rows) writeRow(nameCell(areaName(*s.area), target), s.area->days, s.messages);
  rule();
  writeRow(leftCell(totalText), daily, sumOfAll);
}

void writeMessageTable(const Traffic& traffic, const std::vector<AreaSummary>& rows,
                       const std::function<void(const Text&)>& each) {
  const Target target{true, Terminal::ascii};
  const std::size_t days = traffic.dayCount();
  LineWriter line(folding(each));
  line.text(rangeTitle(traffic));
  line.endLine();
  line.endLine();

  const AreaSummary total = totalOf(rows, days);
  const std::vector<Cell> head = headCells(target);
  // A first measuring without a limit on the tags, made to learn how wide the figures are; what
  // they leave of the line becomes the limit for the tags.
  Columns figures;
  figures.measure(head);
  for (const AreaSummary& s : rows) figures.measure(figureRow(s, rows.size(), target));
  figures.measure(figureRow(total, rows.size(), target));
  // Starts with the blanks between the figure columns: seven columns are one name and six figures,
  // with five gaps.
  std::size_t figuresWidth = figureColumns(target) - 2;
  for (std::size_t c = 1; c < figureColumns(target); ++c) figuresWidth += figures.width(c);
  // The 1 is the blank after the tag. Figure columns of 48 in sum make figuresWidth 53, and a line
  // of 79 leaves 79 - 53 - 1 = 25 for the tag. The comparison keeps the subtraction from wrapping;
  // below it the tag gets 4, and lines that are still too long are folded.
  const std::size_t tagLimit = kMessageWidth > figuresWidth + 5 ? kMessageWidth - figuresWidth - 1 : 4;
  Columns columns(tagLimit);
  // The widths in `figures` were taken without the limit, so the same rows are measured again.
  columns.measure(head);
  for (const AreaSummary& s : rows) columns.measure(figureRow(s, rows.size(), target));
  columns.measure(figureRow(total, rows.size(), target));
  columns.writeRow(line, head);
  line.endLine();
  columns.writeRule(line);
  line.endLine();
  for (const AreaSummary& s : rows) {
    columns.writeRow(line, figureRow(s, rows.size(), target));
    line.endLine();
  }
  columns.writeRule(line);
  line.endLine();
  columns.writeRow(line, figureRow(total, rows.size(), target));
  line.endLine();

  line.endLine();
  line.text("Mensajes de cada dia (" + std::string(kAsciiSteps) + " de menos a mas):");
  line.endLine();
  line.endLine();
  constexpr std::size_t kShortestTagColumn = 8;
  // The 3 stands for the blank and the two bars around the sparkline. At 79 columns up to 68 days
  // fit beside the tags; 30 days leave 46 for the tag.
  if (days + 3 + kShortestTagColumn <= kMessageWidth) {
    Columns sparks(kMessageWidth - days - 3);
    // Names are measured before the first is written so that the opening bars line up.
    for (const AreaSummary& s : rows) sparks.measure({nameCell(areaName(*s.area), target)});
    for (const AreaSummary& s : rows) {
      sparks.writeRow(line, {nameCell(areaName(*s.area), target)});
      line.blanks(1);
      line.text("|");
      writeSparkline(line, s.area->days, 0, days, busiestDay(s.area->days), Terminal::ascii);
      line.text("|");
      line.endLine();
    }
    return;
  }
  // Too many days for one line: the name, then the days in lines of their own.
  const std::size_t chunk = kMessageWidth - 2;
  for (const AreaSummary& s : rows) {
    line.text(nameCell(areaName(*s.area), target).shown);
    line.endLine();
    // Taken over the whole range, not per line, so that the same step means the same count in all
    // of an area's lines.
    const std::uint64_t highest = busiestDay(s.area->days);
    for (std::size_t from = 0; from < days; from += chunk) {
      line.blanks(2);
      // The end is exclusive and cut to the range. With 77 days to a line, 100 days give 0 to 77
      // and 77 to 100.
      writeSparkline(line, s.area->days, from, std::min(days, from + chunk), highest, Terminal::ascii);
      line.endLine();
    }
  }
}

std::vector<Text> messageTable(const Traffic& traffic, const std::vector<AreaSummary>& rows) {
  std::vector<Text> lines;
  // The lines arrive already folded, so one long row can take several entries of the result.
  writeMessageTable(traffic, rows, [&](const Text& l) { lines.push_back(l); });
  return lines;
}

}  // namespace pelna
