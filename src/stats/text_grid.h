#pragma once
// Columns of text cells, laid out as lines: each column as wide as its widest cell, one
// blank between columns, numbers to the right, no blanks at a line's end.

#include <cstddef>
#include <optional>
#include <string>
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

/// The rows of a table; a row that is empty stands for a rule of dashes under each column.
using Grid = std::vector<std::vector<Cell>>;

/// The grid's lines. With `firstColumnLimit`, the first column is at most that wide, and a
/// row whose first cell is wider has that cell on a line of its own and the rest on the
/// next line below an empty first cell.
std::vector<std::string> layOut(const Grid& grid, std::optional<std::size_t> firstColumnLimit = std::nullopt);

}  // namespace pelna
