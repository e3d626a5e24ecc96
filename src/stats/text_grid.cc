/*
 * Lays out a grid in two passes: the first finds the width of each column, the second pads the
 * cells to those widths and joins them into lines. Trailing blanks are cut from the finished line,
 * so the padding needs no special case for a last column.
 */
#include "stats/text_grid.h"

#include <algorithm>

namespace pelna {

Cell leftCell(std::string shown) {
  // Read before the move: the braces are evaluated left to right, so a size taken there would be
  // that of a moved-from string.
  const std::size_t width = shown.size();
  return {std::move(shown), width, false};
}

Cell rightCell(std::string shown) {
  const std::size_t width = shown.size();
  return {std::move(shown), width, true};
}

namespace {

std::string trimmedEnd(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string rowLine(const std::vector<Cell>& row, const std::vector<std::size_t>& widths, std::size_t from) {
  std::string line;
  for (std::size_t c = from; c < row.size(); ++c) {
    const Cell& cell = row[c];
    const std::string fill(widths[c] > cell.width ? widths[c] - cell.width : 0, ' ');
    // Tests c against 0 and not against `from`, so a row begun at column 1 still gets the blank
    // that follows its empty first column.
    if (c > 0) line += ' ';
    line += cell.right ? fill + cell.shown : cell.shown + fill;
  }
  return line;
}

}  // namespace

std::vector<std::string> layOut(const Grid& grid, std::optional<std::size_t> firstColumnLimit) {
  std::vector<std::size_t> widths;
  for (const auto& row : grid) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (std::size_t c = 0; c < row.size(); ++c) {
      // With a limit of 5 and first cells 3 and 8 wide, the column stays 3 wide; the wider cell
      // then gets its own line, and its row goes on below after 3 blanks.
      if (c == 0 && firstColumnLimit && row[c].width > *firstColumnLimit) continue;
      widths[c] = std::max(widths[c], row[c].width);
    }
  }
  std::vector<std::string> lines;
  for (const auto& row : grid) {
    if (row.empty()) {
      std::string rule;
      for (std::size_t c = 0; c < widths.size(); ++c) rule += (c > 0 ? " " : "") + std::string(widths[c], '-');
      lines.push_back(rule);
      continue;
    }
    if (!widths.empty() && row[0].width > widths[0]) {
      lines.push_back(trimmedEnd(row[0].shown));
      lines.push_back(trimmedEnd(std::string(widths[0], ' ') + rowLine(row, widths, 1)));
      continue;
    }
    lines.push_back(trimmedEnd(rowLine(row, widths, 0)));
  }
  return lines;
}

}  // namespace pelna
