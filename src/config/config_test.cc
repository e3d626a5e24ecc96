/*
 * Runs the configuration reader on files held in memory. One test compares the final settings with
 * a shared table of cases, another looks at the raw values with their line numbers and ends, and
 * the last checks the failures.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include "testing/config_cases.h"
#include "testing/memory_platform.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

// The order must match the order of the expected values in the shared cases.
std::vector<Text> valuesOf(const SiteConfig& c) {
  return {c.netNumber, c.nodeNumber, c.pointNumber, c.userName,
          c.netmailDir, c.inboundDir, c.unpackCommand};
}

TEST(ConfigReader, Cases) {
  for (const testing::ConfigCase& row : testing::configCases()) {
    SCOPED_TRACE(row.name);
    testing::MemoryFileSystem files;
    files.put("pelna.cfg", row.file);
    FileSlot slot(files);
    const SiteConfig config = readSiteConfig(slot);
    EXPECT_EQ(valuesOf(config), std::vector<Text>(row.want.begin(), row.want.end()));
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
      // For a value the file does not give, the line and end in the table are not compared.
      if (!values[i].given) continue;
      EXPECT_EQ(values[i].lineNumber, row.want[i].line);
      EXPECT_EQ(values[i].end, row.want[i].end);
    }
  }
}

// One slot serves both calls, so the failed open must leave it usable. A line of 40,000 characters
// has to fail, not be cut short.
TEST(ConfigReader, MissingFileAndOverlongLineFail) {
  testing::MemoryFileSystem files;
  FileSlot slot(files);
  EXPECT_FAILURE(readSiteConfig(slot), 53);
  files.put("PELNA.CFG", std::string(40000, 'x'));
  EXPECT_FAILURE(readSiteConfig(slot), 5);
}

}  // namespace
}  // namespace pelna
