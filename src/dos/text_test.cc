#include "dos/text.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace pelna {
namespace {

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
  EXPECT_EQ(numberText(std::int32_t{-2147483647 - 1}), "-2147483648");
  EXPECT_EQ(numberText(std::int32_t{1000000000}), " 1000000000");
}

TEST(NumberText, Items) {
  EXPECT_EQ(numberItemText(3.0f), " 3 ");
  EXPECT_EQ(numberItemText(0.0f), " 0 ");
  EXPECT_EQ(numberItemText(-3.0f), "-3 ");
  EXPECT_EQ(numberItemText(std::int32_t{7}), " 7 ");
}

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
  EXPECT_FAILURE(numericValue("1.5%"), 13);
  EXPECT_FAILURE(numericValue("1E2&"), 13);
  EXPECT_FAILURE(numericValue("1e999"), 6);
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
  EXPECT_FAILURE(toInt16(32767.5), 6);
  EXPECT_FAILURE(toInt16(-32768.6), 6);
  EXPECT_FAILURE(toInt16(1e10), 6);
  EXPECT_EQ(toInt32(2147483647.4), 2147483647);
  EXPECT_FAILURE(toInt32(2147483647.5), 6);
}

TEST(Int16Bytes, LowByteFirst) {
  EXPECT_EQ(int16Bytes(1), testing::bytes({1, 0}));
  EXPECT_EQ(int16Bytes(256), testing::bytes({0, 1}));
  EXPECT_EQ(int16Bytes(-1), testing::bytes({255, 255}));
  EXPECT_EQ(int16Bytes(12), testing::bytes({12, 0}));
}

TEST(TextOperations, Edges) {
  EXPECT_EQ(charText(65), "A");
  EXPECT_EQ(charText(0), std::string(1, '\0'));
  EXPECT_FAILURE(charText(256), 5);
  EXPECT_FAILURE(charText(-1), 5);
  EXPECT_EQ(charCode("\xA0"), 0xA0);
  EXPECT_FAILURE(charCode(""), 5);

  EXPECT_EQ(firstChars("abcde", 36), "abcde");
  EXPECT_EQ(firstChars("abcde", 0), "");
  EXPECT_FAILURE(firstChars("abc", -1), 5);
  EXPECT_EQ(lastChars("abcde", 0), "");
  EXPECT_EQ(lastChars("abcde", 2), "de");
  EXPECT_EQ(lastChars("abcde", 9), "abcde");
  EXPECT_FAILURE(lastChars("abc", -1), 5);
  EXPECT_EQ(middleChars("123456789", 10, 3), "");
  EXPECT_EQ(middleChars("12345678901", 10, 3), "01");
  EXPECT_EQ(middleChars("abc", 2, 0), "");
  EXPECT_FAILURE(middleChars("abc", 0, 1), 5);
  EXPECT_FAILURE(middleChars("abc", 1, -1), 5);

  EXPECT_EQ(findText("abcabc", "abc", 1), 1);
  EXPECT_EQ(findText("abcabc", "abc", 2), 4);
  EXPECT_EQ(findText("abcabc", "abc", 5), 0);
  EXPECT_EQ(findText("", "", 1), 0);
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
  EXPECT_EQ(upperCase("\xA0\x82{"), "\xA0\x82{");
}

TEST(TextOperations, LengthLimit) {
  Text t(kTextLimit - 1, 'x');
  appendByte(t, 'y');
  EXPECT_EQ(t.size(), kTextLimit);
  EXPECT_FAILURE(appendByte(t, 'z'), 5);
  EXPECT_FAILURE(joinText(t, "a"), 5);
  EXPECT_EQ(joinText("ab", "cd"), "abcd");
}

TEST(ClockTexts, DateAndRoundedTime) {
  struct {
    ClockReading at;
    const char* date;
    const char* time;
  } rows[] = {
      {{2026, 3, 5, 9, 4, 3, 49}, "03-05-2026", "09:04:03"},
      {{2026, 3, 5, 9, 4, 3, 50}, "03-05-2026", "09:04:04"},
      {{2026, 12, 31, 23, 59, 59, 60}, "12-31-2026", "24:00:00"},
      {{2000, 1, 1, 10, 59, 59, 99}, "01-01-2000", "11:00:00"},
      {{1995, 3, 7, 14, 5, 9, 0}, "03-07-1995", "14:05:09"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.time);
    EXPECT_EQ(dateText(row.at), row.date);
    EXPECT_EQ(timeText(row.at), row.time);
  }
}

}  // namespace
}  // namespace pelna
