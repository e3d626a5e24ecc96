#include "config/config.h"

#include <gtest/gtest.h>

#include "testing/config_cases.h"
#include "testing/memory_platform.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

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

TEST(ConfigReader, MissingFileAndOverlongLineFail) {
  testing::MemoryFileSystem files;
  FileSlot slot(files);
  EXPECT_FAILURE(readSiteConfig(slot), 53);
  files.put("PELNA.CFG", std::string(40000, 'x'));
  EXPECT_FAILURE(readSiteConfig(slot), 5);
}

}  // namespace
}  // namespace pelna
