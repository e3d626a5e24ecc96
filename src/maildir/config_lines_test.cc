/*
 * Tests how configuration text is split into lines and how the seven values are picked from them,
 * with the in-memory source throughout. The splitting tests look at single lines and what ended
 * them; the value tests add the line numbers, which count comment lines too.
 */
#include "maildir/config_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelna::maildir {
namespace {

// Keeps a line with what ended it, so that whole lists can be compared with one EXPECT_EQ.
struct Line {
  Text text;
  ConfigLineEnd end;
  bool operator==(const Line&) const = default;
};

// Stops as soon as the source is empty, so "a\nb\n" gives two lines and no empty third one.
std::vector<Line> linesOf(std::string_view bytes) {
  ConfigBytes source(bytes);
  std::vector<Line> lines;
  while (!source.atEnd()) {
    Line line;
    line.text = readConfigLine(source, line.end);
    lines.push_back(line);
  }
  return lines;
}

TEST(ConfigLines, EachLineEnd) {
  using enum ConfigLineEnd;
  // Only a CR looks at the byte after it. In LF CR the LF therefore ends one line and the CR a
  // second, empty one; in CR CR LF the first CR stands alone and the second pairs with the LF.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<Line> want;
  } rows[] = {
      {"CR LF", "a\r\nb\r\n", {{"a", crLf}, {"b", crLf}}},
      {"LF", "a\nb\n", {{"a", lf}, {"b", lf}}},
      {"CR alone", "a\rb\r", {{"a", cr}, {"b", cr}}},
      {"no end on the last line", "a\r\nb", {{"a", crLf}, {"b", endOfText}}},
      {"LF CR is two ends", "a\n\rb", {{"a", lf}, {"", cr}, {"b", endOfText}}},
      {"CR CR LF", "a\r\r\n", {{"a", cr}, {"", crLf}}},
      {"empty lines", "\r\n\n\r", {{"", crLf}, {"", lf}, {"", cr}}},
      {"other bytes are kept", std::string("a\x1a\0b \t", 6) + "\n", {{std::string("a\x1a\0b \t", 6), lf}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(linesOf(row.bytes), row.want);
  }
}

TEST(ConfigLines, CommentsAreLinesStartingWithAnApostrophe) {
  const struct {
    const char* line;
    bool comment;
  } rows[] = {{"'x", true}, {"'", true}, {" 'x", false}, {"", false}, {"x'", false}, {"\"x", false}};
  // The apostrophe counts only as the very first byte, so a space before it makes the line a
  // value.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(isConfigComment(row.line), row.comment);
  }
}

TEST(ConfigLines, TheSevenValuesWithTheirLinesAndEnds) {
  using enum ConfigLineEnd;
  ConfigBytes source("'head\r\n1\n'mid\r2\r\n3\r\n4\r\n5\r\n'c\n6\r\n7\r\n8\r\n");
  const auto values = readConfigValues(source);
  const int wantLines[] = {2, 4, 5, 6, 7, 9, 10};
  const ConfigLineEnd wantEnds[] = {lf, crLf, crLf, crLf, crLf, crLf, crLf};
  for (std::size_t i = 0; i < kConfigValueCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(values[i].text, std::to_string(i + 1));
    EXPECT_EQ(values[i].lineNumber, wantLines[i]);
    EXPECT_EQ(values[i].end, wantEnds[i]);
    EXPECT_TRUE(values[i].given);
  }
  ConfigLineEnd end = endOfText;
  EXPECT_EQ(readConfigLine(source, end), "8") << "the eighth line is left to be read";
  EXPECT_EQ(end, crLf);
}

TEST(ConfigLines, ValuesPastTheEndAreNotGiven) {
  // The search for the second value reads the comment and meets the end. Its line number stays 0
  // all the same, since that is set only when a line is taken as a value.
  ConfigBytes source("1\r\n'only a comment");
  const auto values = readConfigValues(source);
  EXPECT_TRUE(values[0].given);
  for (std::size_t i = 1; i < kConfigValueCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(values[i].given);
    EXPECT_EQ(values[i].text, "");
    EXPECT_EQ(values[i].lineNumber, 0);
  }
}

}  // namespace
}  // namespace pelna::maildir
