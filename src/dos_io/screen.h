#pragma once
// The 80-column text screen: the cursor column and the line-width rules are kept here,
// whatever the real terminal's width; every byte shows as its CP437 character.

#include <string_view>

#include "platform/platform.h"

namespace pelna {

/// The screen of the run, drawn on a console.
class Screen {
 public:
  explicit Screen(Console& console, int width = 80) : console_(console), width_(width) {}
  /// Shows a piece of a line; starts a new line first when it does not fit and the cursor
  /// is not at column 0.
  void writeText(std::string_view text);
  /// Shows a piece, then the line end.
  void writeLine(std::string_view text);
  /// Blanks the screen (only a terminal is sent anything) and puts the cursor top left.
  void clearScreen();
  /// The cursor's column, from 0.
  int column() const { return column_; }

 private:
  Console& console_;
  int width_;
  int column_ = 0;
};

}  // namespace pelna
