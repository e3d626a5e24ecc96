/*
 * Lays out cells in two passes: Columns measures each row first, then writes the rows through a
 * LineWriter at the widths found. The writer holds blanks back until more text follows, so padding
 * may be added freely and still never ends a line.
 */
#include "stats/text_grid.h"

#include <algorithm>

namespace pelna {

Cell leftCell(std::string shown) {
  const std::size_t width = shown.size();
  return {std::move(shown), width, false};
}

Cell rightCell(std::string shown) {
  const std::size_t width = shown.size();
  return {std::move(shown), width, true};
}

void LineWriter::put(std::string_view bytes) {
  if (out_ != nullptr) {
    out_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  } else {
    line_.append(bytes);
  }
}

void LineWriter::text(std::string_view shown) {
  const std::size_t end = shown.find_last_not_of(' ');
  // Blank or empty text only adds to the blanks held, since nothing yet shows that the line goes
  // on.
  if (end == std::string_view::npos) {
    heldBlanks_ += shown.size();
    return;
  }
  static const std::string kBlanks(256, ' ');
  // Written in blocks of at most 256: 300 blanks go out as 256 and 44.
  for (; heldBlanks_ > 0; heldBlanks_ -= std::min(heldBlanks_, kBlanks.size())) {
    put(std::string_view(kBlanks).substr(0, std::min(heldBlanks_, kBlanks.size())));
  }
  put(shown.substr(0, end + 1));
  heldBlanks_ = shown.size() - end - 1;
}

void LineWriter::endLine() {
  heldBlanks_ = 0;
  if (out_ != nullptr) {
    out_->put('\n');
    return;
  }
  each_(line_);
  line_.clear();
}

void Columns::widen(std::size_t column, std::size_t width) {
  if (widths_.size() <= column) widths_.resize(column + 1, 0);
  widths_[column] = std::max(widths_[column], width);
}

void Columns::measure(const std::vector<Cell>& row) {
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (c == 0 && limit_ && row[c].width > *limit_) {
      // The cell is left out of the width, but the column must exist, or the rule would lack it.
      widen(0, 0);
      continue;
    }
    widen(c, row[c].width);
  }
}

void Columns::writeRow(LineWriter& line, const std::vector<Cell>& row) const {
  std::size_t from = 0;
  // In a measured row this holds only for a first cell past the limit.
  if (!row.empty() && row[0].width > width(0)) {
    line.text(row[0].shown);
    line.endLine();
    line.blanks(width(0));
    from = 1;
  }
  for (std::size_t c = from; c < row.size(); ++c) {
    const Cell& cell = row[c];
    const std::size_t fill = width(c) > cell.width ? width(c) - cell.width : 0;
    if (c > 0) line.blanks(1);
    if (cell.right) line.blanks(fill);
    line.text(cell.shown);
    if (!cell.right) line.blanks(fill);
  }
}

void Columns::writeRule(LineWriter& line) const {
  for (std::size_t c = 0; c < widths_.size(); ++c) {
    if (c > 0) line.blanks(1);
    line.text(std::string(widths_[c], '-'));
  }
}

std::vector<std::string> layOut(const Grid& grid, std::optional<std::size_t> firstColumnLimit) {
  Columns columns(firstColumnLimit);
  // Widths must be final before the first line is written.
  for (const auto& row : grid) columns.measure(row);
  std::vector<std::string> lines;
  LineWriter line([&](const std::string& l) { lines.push_back(l); });
  for (const auto& row : grid) {
    if (row.empty()) {
      columns.writeRule(line);
    } else {
      columns.writeRow(line, row);
    }
    line.endLine();
  }
  return lines;
}

}  // namespace pelna
