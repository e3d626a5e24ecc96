/*
 * Runs one table through both filters, which differ only in bytes from 0x80 up: plainCp437 keeps
 * them, plainAscii replaces them.
 */
#include "dos/cp437.h"

#include <gtest/gtest.h>

namespace pelna {
namespace {

TEST(Cp437, UnshowableBytesBecomeQuestionMarks) {
  using namespace std::string_literals;
  const struct {
    // A std::string rather than a char pointer, so that the row with an embedded NUL keeps all
    // three bytes.
    std::string text;
    std::string cp437;  // plainCp437: control bytes alone
    std::string ascii;  // plainAscii: everything outside printable ASCII
  } cases[] = {
      {"", "", ""},
      {"FIDO.GENERAL", "FIDO.GENERAL", "FIDO.GENERAL"},
      {" ~", " ~", " ~"},
      {"\x01MSGID"s, "?MSGID", "?MSGID"},
      {"A\0B"s, "A?B", "A?B"},
      {"\x1b[2J\r\n\x7f", "?[2J???", "?[2J???"},
      {"Espa\xa4" "a\x80\xff", "Espa\xa4" "a\x80\xff", "Espa?a??"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ascii);
    EXPECT_EQ(plainCp437(c.text), c.cp437);
    EXPECT_EQ(plainAscii(c.text), c.ascii);
  }
}

}  // namespace
}  // namespace pelna
