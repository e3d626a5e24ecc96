#pragma once
// Columns of text cells, laid out as lines: each column as wide as its widest cell, one
// blank between columns, numbers to the right, no blanks at a line's end. A table of many
// rows is measured row by row and then written row by row, never held whole.

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pelna {

/// One cell: what it shows, and how many columns of the screen that takes.
struct Cell {
  std::string shown;
  std::size_t width = 0;
  bool right = false;  ///< aligned to the right of its column
};

/// A cell of text whose every byte takes one column.
Cell leftCell(std::string shown);
/// A number's cell, aligned to the right.
Cell rightCell(std::string shown);

/// Lines written piece by piece, each without the blanks at its end: blanks are held back
/// until something else follows them on the line, so a long run of them costs nothing.
class LineWriter {
 public:
  /// Lines onto `out`, each ended by LF.
  explicit LineWriter(std::ostream& out) : out_(&out) {}
  /// Lines handed to `each` one at a time, without their end.
  explicit LineWriter(std::function<void(const std::string&)> each) : each_(std::move(each)) {}
  /// Text after what the line has; its blanks at the end are held back.
  void text(std::string_view shown);
  /// `n` blanks, held back.
  void blanks(std::size_t n) { heldBlanks_ += n; }
  /// Ends the line, dropping the blanks held back.
  void endLine();

 private:
  void put(std::string_view bytes);
  std::ostream* out_ = nullptr;
  std::function<void(const std::string&)> each_;
  std::string line_;
  std::size_t heldBlanks_ = 0;
};

/// The widths of a table's columns, taken from its rows one at a time, and the rows written
/// to those widths. With `firstColumnLimit`, the first column is at most that wide, and a
/// row whose first cell is wider has that cell on a line of its own and the rest on the
/// next line below an empty first cell.
class Columns {
 public:
  explicit Columns(std::optional<std::size_t> firstColumnLimit = std::nullopt) : limit_(firstColumnLimit) {}
  /// Widens the columns to hold `row`.
  void measure(const std::vector<Cell>& row);
  /// Widens column `column` to at least `width`.
  void widen(std::size_t column, std::size_t width);
  /// The width of a column (0 when no row reached it).
  std::size_t width(std::size_t column) const { return column < widths_.size() ? widths_[column] : 0; }
  /// Writes a row measured before, its line left open for more.
  void writeRow(LineWriter& line, const std::vector<Cell>& row) const;
  /// Writes a rule of dashes under each column, its line left open.
  void writeRule(LineWriter& line) const;

 private:
  std::optional<std::size_t> limit_;
  std::vector<std::size_t> widths_;
};

/// The rows of a table; a row that is empty stands for a rule of dashes under each column.
using Grid = std::vector<std::vector<Cell>>;

/// The grid's lines, laid out as Columns does.
std::vector<std::string> layOut(const Grid& grid, std::optional<std::size_t> firstColumnLimit = std::nullopt);

}  // namespace pelna
