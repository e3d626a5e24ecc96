/*
 * Compares the display text of reals and 32-bit integers, the trailing blank of number items and
 * the byte order of 16-bit words with fixed expected strings.
 */
#include "dos/number_text.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace pelna {
namespace {

// The rows sit on both sides of the switch to exponent form: 1234567 still fits seven digits,
// 10000000 does not. 12345665 is held exactly by a float, so its eighth digit, a 5, shows a half
// rounding up to 1.234567E+07. Negative zero takes the blank, since it is not less than zero.
TEST(NumberText, SinglePrecisionForms) {
  struct {
    float value;
    const char* want;
  } rows[] = {
      {0, " 0"},           {12, " 12"},          {-3, "-3"},
      {1234567, " 1234567"}, {12345678, " 1.234568E+07"}, {10000000, " 1E+07"},
      {100000000, " 1E+08"}, {0.5f, " .5"},      {0.05f, " .05"},
      {12.5f, " 12.5"},    {1200, " 1200"},      {-0.5f, "-.5"},
      {0.00000001f, " 1E-08"}, {-0.0f, " 0"},    {16777216, " 1.677722E+07"},
      {9999999.0f, " 9999999"}, {0.1f, " .1"},   {1.0f / 3, " .3333333"},
      {2.0f / 3, " .6666667"}, {99999.99609375f, " 100000"}, {1e20f, " 1E+20"},
      {1.5e-20f, " 1.5E-20"}, {12345665.0f, " 1.234567E+07"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.want);
    EXPECT_EQ(numberText(row.value), row.want);
  }
}

TEST(NumberText, IntegersKeepEveryDigit) {
  EXPECT_EQ(numberText(std::int32_t{0}), " 0");
  EXPECT_EQ(numberText(std::int32_t{5}), " 5");
  EXPECT_EQ(numberText(std::int32_t{-7}), "-7");
  EXPECT_EQ(numberText(std::int32_t{12345678}), " 12345678");
  EXPECT_EQ(numberText(std::int32_t{2147483647}), " 2147483647");
  // Written as a subtraction because the literal 2147483648 does not fit an int.
  EXPECT_EQ(numberText(std::int32_t{-2147483647 - 1}), "-2147483648");
  EXPECT_EQ(numberText(std::int32_t{1000000000}), " 1000000000");
}

TEST(NumberText, Items) {
  EXPECT_EQ(numberItemText(3.0f), " 3 ");
  EXPECT_EQ(numberItemText(0.0f), " 0 ");
  EXPECT_EQ(numberItemText(-3.0f), "-3 ");
  EXPECT_EQ(numberItemText(std::int32_t{7}), " 7 ");
}

TEST(Int16Bytes, LowByteFirst) {
  EXPECT_EQ(int16Bytes(1), testing::bytes({1, 0}));
  EXPECT_EQ(int16Bytes(256), testing::bytes({0, 1}));
  // -1 is the word 0xFFFF, so both bytes are 255.
  EXPECT_EQ(int16Bytes(-1), testing::bytes({255, 255}));
  EXPECT_EQ(int16Bytes(12), testing::bytes({12, 0}));
}

}  // namespace
}  // namespace pelna
