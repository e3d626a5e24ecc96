#include "config/config.h"

#include <gtest/gtest.h>

#include "platform/memory_platform.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

std::vector<Text> valuesOf(const SiteConfig& c) {
  return {c.netNumber, c.nodeNumber, c.pointNumber, c.userName,
          c.netmailDir, c.inboundDir, c.unpackCommand};
}

TEST(ConfigReader, Cases) {
  const std::string seven = "5020\r\n100\r\n0\r\nJane Doe\r\nnetmail/\r\ninbound/\r\nunzip -o\r\n";
  const std::vector<Text> sevenValues{"5020", "100", "0", "Jane Doe", "netmail/", "inbound/",
                                      "unzip -o"};
  struct {
    const char* name;
    std::string file;
    std::vector<Text> want;
  } rows[] = {
      {"seven lines in CR LF", seven, sevenValues},
      {"comments before, between and after", "'head\r\n5020\r\n'mid\r\n100\r\n0\r\nJane Doe\r\n"
                                             "netmail/\r\ninbound/\r\nunzip -o\r\n'tail\r\nextra\r\n",
       sevenValues},
      {"last line without line end", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nunzip", {"1", "2", "3", "4", "5", "6", "unzip"}},
      {"final CR ends the last line", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\nunzip\r", {"1", "2", "3", "4", "5", "6", "unzip"}},
      {"final LF ends the last line", "1\n2\n3\n4\n5\n6\nunzip\n", {"1", "2", "3", "4", "5", "6", "unzip"}},
      {"LF line ends, as Linux editors write", "'c\n5020\n100\n0\nJane Doe\nnetmail/\ninbound/\nunzip -o\n'tail\n",
       sevenValues},
      {"CR line ends keep every first byte", "5020\r100\r0\rJane Doe\rnetmail/\rinbound/\runzip -o", sevenValues},
      {"CR before an apostrophe: a comment", "1\r'comment\r\n2\r\n", {"1", "2", "", "", "", "", ""}},
      {"mixed line ends", "1\r\n2\n3\r4\n\r\n6\r\r7\n", {"1", "2", "3", "4", "", "6", ""}},
      {"LF CR is two line ends", "1\n\r3\r\n", {"1", "", "3", "", "", "", ""}},
      {"empty line counts", "1\r\n\r\n3\r\n", {"1", "", "3", "", "", "", ""}},
      {"blank then apostrophe is a value", " 'x\r\n", {" 'x", "", "", "", "", "", ""}},
      {"fewer than seven lines", "1\r\n2\r\n", {"1", "2", "", "", "", "", ""}},
      {"only comments", "'a\r\n'b\r\n", {"", "", "", "", "", "", ""}},
      {"no bytes at all", "", {"", "", "", "", "", "", ""}},
      {"byte 26 ends the text", "1\r\n2\x1a" "3\r\n4\r\n", {"1", "2", "", "", "", "", ""}},
      {"36-character user name", "1\r\n2\r\n3\r\n" + std::string(36, 'u') + "\r\n",
       {"1", "2", "3", std::string(36, 'u'), "", "", ""}},
      {"37-character user name is cut", "1\r\n2\r\n3\r\n" + std::string(36, 'u') + "v\r\n",
       {"1", "2", "3", std::string(36, 'u'), "", "", ""}},
      {"blanks are kept", " 5020 \r\n1\r\n2\r\n Jane \r\nnetmail/  \r\n", {" 5020 ", "1", "2", " Jane ", "netmail/  ", "", ""}},
      {"CR as the last byte after a CR LF", "1\r\n\r", {"1", "", "", "", "", "", ""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::MemoryFileSystem files;
    files.put("pelna.cfg", row.file);
    FileSlot slot(files);
    const SiteConfig config = readSiteConfig(slot);
    EXPECT_EQ(valuesOf(config), row.want);
    EXPECT_FALSE(slot.isOpen());
  }
}

TEST(ConfigReader, EachValueWithItsLineAndItsEnd) {
  using E = ConfigLineEnd;
  struct Want {
    int line;
    E end;
    bool given;
  };
  struct {
    const char* name;
    std::string file;
    std::vector<Want> want;  // the seven values
  } rows[] = {
      {"comments counted as lines, every kind of end", "'c\r\n1\r\n2\n3\r'x\r\n4\r\n5\r\n6\r\n7",
       {{2, E::crLf, true}, {3, E::lf, true}, {4, E::cr, true}, {6, E::crLf, true}, {7, E::crLf, true},
        {8, E::crLf, true}, {9, E::endOfText, true}}},
      {"a file that ends early", "1\r\n2\r\n'tail\r\n",
       {{1, E::crLf, true}, {2, E::crLf, true}, {0, E::crLf, false}, {0, E::endOfText, false},
        {0, E::endOfText, false}, {0, E::endOfText, false}, {0, E::endOfText, false}}},
      {"a byte 26 ends the text", "1\r\n2\x1a\r\n3\r\n",
       {{1, E::crLf, true}, {2, E::endOfText, true}, {0, E::endOfText, false}, {0, E::endOfText, false},
        {0, E::endOfText, false}, {0, E::endOfText, false}, {0, E::endOfText, false}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::MemoryFileSystem files;
    files.put("pelna.cfg", row.file);
    FileSlot slot(files);
    const auto values = readConfigValues(slot);
    for (std::size_t i = 0; i < values.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(values[i].given, row.want[i].given);
      if (!values[i].given) continue;
      EXPECT_EQ(values[i].lineNumber, row.want[i].line);
      EXPECT_EQ(values[i].end, row.want[i].end);
    }
  }
}

TEST(ConfigReader, MissingFileAndOverlongLineFail) {
  testing::MemoryFileSystem files;
  FileSlot slot(files);
  EXPECT_FAILURE(readSiteConfig(slot), 53);
  files.put("PELNA.CFG", std::string(40000, 'x'));
  EXPECT_FAILURE(readSiteConfig(slot), 5);
}

}  // namespace
}  // namespace pelna
