/*
 * Checks how texts become numbers and how those are rounded to 16 bits, with tables for the values
 * and single lines for the inputs that must fail.
 */
#include "dos/number_reading.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace pelna {
namespace {

// Reading stops at the first byte that cannot continue the number and keeps what came before, so
// "1.2.3" gives 1.2. Only radix values from 32,768 to 65,535 turn negative: "&HFFFF" is -1, but
// "&H10000" is 65536.
TEST(NumericValue, Rules) {
  struct {
    const char* input;
    double want;
  } rows[] = {
      {"0012abc", 12}, {"", 0},        {"abc", 0},       {"1 2", 12},     {"-3", -3},
      {"1.5E2", 150},  {"12-3", 12},   {"  7", 7},       {"01", 1},       {"&H10", 16},
      {"&HFFFF", -1},  {"&h7fff", 32767}, {"&H10000", 65536}, {"&O17", 15}, {"&17", 15},
      {"&", 0},        {"&H", 0},      {"&9", 0},        {"1D3", 1000},   {"2e-1", 0.2},
      {"1E", 1},       {"1E+", 1},     {"+5", 5},        {"\t\n 4", 4},   {"1\r\n2", 12},
      {"3.5!", 3.5},   {"3#", 3},      {"12%", 12},      {"12&", 12},     {".5", 0.5},
      {"5.", 5},       {"1.2.3", 1.2}, {"-", 0},         {".", 0},        {"1 . 5", 1.5},
      {"1E 2", 100},   {"12345678901234567890", 12345678901234567890.0},
      {"        ", 0}, {"00000012", 12}, {"1       ", 1}, {"DEADBEEF", 0},  {"1e-400", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_DOUBLE_EQ(numericValue(row.input), row.want);
  }
}

TEST(NumericValue, Failures) {
  // A % or & fails only after a full stop or an exponent; "12%" in the table above reads as 12.
  EXPECT_FAILURE(numericValue("1.5%"), 13);
  EXPECT_FAILURE(numericValue("1E2&"), 13);
  EXPECT_FAILURE(numericValue("1e999"), 6);
  // 300 hexadecimal digits pass the range of a double, which ends below 16^256.
  EXPECT_FAILURE(numericValue("&H" + std::string(300, 'F')), 6);
}

TEST(ToInt16, RoundsHalfToEven) {
  struct {
    double input;
    int want;
  } rows[] = {{2.5, 2}, {3.5, 4}, {-0.5, 0}, {0.5, 0}, {1.5, 2}, {-2.5, -2},
              {32767.4, 32767}, {-32768.4, -32768}, {-1, -1}, {12, 12}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(toInt16(row.input), row.want);
  }
  // The range is tested after rounding: 32767.4 becomes 32767 and fits, while 32767.5 goes to the
  // even 32768 and fails.
  EXPECT_FAILURE(toInt16(32767.5), 6);
  EXPECT_FAILURE(toInt16(-32768.6), 6);
  EXPECT_FAILURE(toInt16(1e10), 6);
}

}  // namespace
}  // namespace pelna
