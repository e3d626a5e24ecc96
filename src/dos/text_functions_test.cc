/*
 * Pins the edges of the text functions: counts and positions past the end, empty inputs, and
 * arguments that must fail with 5.
 */
#include "dos/text_functions.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace pelna {
namespace {

TEST(TextOperations, Edges) {
  EXPECT_EQ(firstChars("abcde", 36), "abcde");
  EXPECT_EQ(firstChars("abcde", 0), "");
  EXPECT_FAILURE(firstChars("abc", -1), 5);
  EXPECT_EQ(lastChars("abcde", 0), "");
  EXPECT_EQ(lastChars("abcde", 2), "de");
  EXPECT_EQ(lastChars("abcde", 9), "abcde");
  EXPECT_FAILURE(lastChars("abc", -1), 5);
  // Position 10 lies just past nine characters and gives an empty text, not a failure.
  EXPECT_EQ(middleChars("123456789", 10, 3), "");
  EXPECT_EQ(middleChars("12345678901", 10, 3), "01");
  EXPECT_EQ(middleChars("abc", 2, 0), "");
  EXPECT_FAILURE(middleChars("abc", 0, 1), 5);
  EXPECT_FAILURE(middleChars("abc", 1, -1), 5);

  EXPECT_EQ(findText("abcabc", "abc", 1), 1);
  // The result counts from the beginning of the text, not from the start position.
  EXPECT_EQ(findText("abcabc", "abc", 2), 4);
  EXPECT_EQ(findText("abcabc", "abc", 5), 0);
  EXPECT_EQ(findText("", "", 1), 0);
  // An empty pattern is found at the start position itself while that lies inside the text, so 3
  // succeeds and 4 does not.
  EXPECT_EQ(findText("abc", "", 3), 3);
  EXPECT_EQ(findText("abc", "", 4), 0);
  EXPECT_EQ(findText("aBc", "b", 1), 0);
  EXPECT_FAILURE(findText("abc", "a", 0), 5);

  EXPECT_EQ(repeatChar(0, '-'), "");
  EXPECT_EQ(repeatChar(3, 0), std::string(3, '\0'));
  EXPECT_EQ(repeatChar(2, 256 + 45), "--");
  EXPECT_FAILURE(repeatChar(-1, ' '), 5);

  EXPECT_EQ(upperCase("AREA:"), "AREA:");
  EXPECT_EQ(upperCase("abcdefghijklmnopqrstuvwxyz"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // '{' directly follows 'z' in ASCII and must stay unchanged, as must the bytes from 0x80 up.
  EXPECT_EQ(upperCase("\xA0\x82{"), "\xA0\x82{");
}

}  // namespace
}  // namespace pelna
