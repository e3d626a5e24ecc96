/*
 * Pins down how Screen wraps and draws by comparing the text a FakeConsole collects. Each case
 * starts at column 0 with the default 80 columns. Pieces written one after another share the
 * cursor column, so their order decides where a break falls.
 */
#include "dos_io/screen.h"

#include <gtest/gtest.h>

#include "testing/memory_platform.h"

namespace pelna {
namespace {

TEST(Screen, LongLineWrapsAtTheUserName) {
  testing::FakeConsole console;
  Screen screen(console);
  screen.writeText(std::string(50, 'A'));
  // 50 + 36 is 86, so the break comes before the second piece, not inside it.
  screen.writeLine(std::string(36, 'u'));
  EXPECT_EQ(console.shown, std::string(50, 'A') + "\n" + std::string(36, 'u') + "\n");
}

TEST(Screen, ExactWidthLeavesNoEmptyLine) {
  testing::FakeConsole console;
  Screen screen(console);
  screen.writeLine(std::string(80, 'x'));
  screen.writeLine("next");
  EXPECT_EQ(console.shown, std::string(80, 'x') + "\nnext\n");
}

TEST(Screen, PieceLongerThanTheWidthRunsOn) {
  testing::FakeConsole console;
  Screen screen(console);
  screen.writeLine(std::string(85, 'x'));
  EXPECT_EQ(console.shown, std::string(80, 'x') + "\n" + std::string(5, 'x') + "\n");
  console.shown.clear();
  screen.writeText("ab");
  // After `ab` 78 columns are free, one short, so the piece moves whole to a new line.
  screen.writeText(std::string(79, 'y'));
  EXPECT_EQ(console.shown, "ab\n" + std::string(79, 'y'));
}

TEST(Screen, ProgressLineStaysOnOneLine) {
  testing::FakeConsole console;
  Screen screen(console);
  screen.writeText("Procesando");
  screen.writeText(" 3 ");
  screen.writeLine("fichero(s) PKT.");
  EXPECT_EQ(console.shown, "Procesando 3 fichero(s) PKT.\n");
}

TEST(Screen, EveryByteIsOneCp437Character) {
  testing::FakeConsole console;
  Screen screen(console);
  // CR, LF and ESC in the text are drawn as glyphs, one column each, and NUL as a blank.
  screen.writeLine("configuraci\xA2n \xA0" + std::string(1, '\0') + "\x01\x1b\r\n\x7f");
  EXPECT_EQ(console.shown, "configuración á ☺←♪◙⌂\n");
  EXPECT_EQ(screen.column(), 0);
}

TEST(Screen, ClearsOnlyATerminal) {
  testing::FakeConsole console;
  Screen screen(console);
  screen.clearScreen();
  EXPECT_EQ(console.shown, "");
  console.terminalOut = true;
  screen.writeText("abc");
  screen.clearScreen();
  EXPECT_EQ(console.shown, "abc\x1b[H\x1b[2J");
  EXPECT_EQ(screen.column(), 0);
}

}  // namespace
}  // namespace pelna
