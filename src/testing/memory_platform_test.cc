/*
 * Checks that get throws std::out_of_range when no file answers to the name.
 */
#include "testing/memory_platform.h"

#include <gtest/gtest.h>

namespace pelna {
namespace {

TEST(MemoryPlatform, GetOfAMissingFileThrows) {
  testing::MemoryFileSystem files;
  EXPECT_THROW(files.get("GONE.PKT"), std::out_of_range);
}

}  // namespace
}  // namespace pelna
