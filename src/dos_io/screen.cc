/*
 * Turns bytes into CP437 glyphs, counting one column for each, and puts in the line breaks itself.
 */
#include "dos_io/screen.h"

#include <string>

#include "dos/cp437.h"

namespace pelna {

void Screen::writeText(std::string_view text) {
  std::string out;
  if (static_cast<int>(text.size()) > width_ - column_ && column_ != 0) {
    out.push_back('\n');
    column_ = 0;
  }
  for (char c : text) {
    // The break waits for a next character, so a line of exactly 80 gets no empty line after it.
    if (column_ >= width_) {
      out.push_back('\n');
      column_ = 0;
    }
    out.append(cp437Glyph(static_cast<unsigned char>(c)));
    ++column_;
  }
  console_.write(out);
}

void Screen::writeLine(std::string_view text) {
  writeText(text);
  console_.write("\n");
  column_ = 0;
}

void Screen::clearScreen() {
  if (console_.outputIsTerminal()) console_.write("\x1b[H\x1b[2J");
  column_ = 0;
}

}  // namespace pelna
