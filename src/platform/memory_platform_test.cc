/*
 * Checks the in-memory file system's wildcard matching and its answer for a missing file.
 */
#include "platform/memory_platform.h"

#include <gtest/gtest.h>

namespace pelna {
namespace {

TEST(MemoryPlatform, MatchesAreSortedByShortNameAsInTheRealLayer) {
  testing::MemoryFileSystem files;
  files.put("AB.PKT", "");
  files.put("a.pkt", "");
  files.put("long-name.pkt", "");
  files.put("b.msg", "");
  // AB.PKT went in first but comes out second; "long-name" has nine characters, over the eight of
  // 8.3.
  EXPECT_EQ(files.match("*.PKT"), (std::vector<std::string>{"a.pkt", "AB.PKT"}));
}

TEST(MemoryPlatform, GetOfAMissingFileThrows) {
  testing::MemoryFileSystem files;
  EXPECT_THROW(files.get("GONE.PKT"), std::out_of_range);
}

}  // namespace
}  // namespace pelna
