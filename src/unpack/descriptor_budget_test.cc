#include "unpack/descriptor_budget.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pelna::unpack {
namespace {

TEST(DescriptorBudget, SharesOutTheLimit) {
  const struct {
    long limit;
    std::size_t readers;
    long readerStarts;
    std::size_t earlyStarts;
    long stageFiles, readerStageFiles, stageDescriptorsBelow;
  } rows[] = {
      // A limit too low for anything still gives one reader, one start and no stage files.
      {1, 1, 1, 0, 0, 0, 0},
      // The lowest that the tests run the unpacker under: no reader starts before the run
      // holds its own.
      {64, 8, 2, 0, 16, 8, 32},
      {100, 12, 3, 2, 25, 12, 50},
      // The default soft limit.
      {1024, 128, 32, 60, 256, 128, 512},
      // A large one: stage files stop at 4096.
      {1048576, 131072, 32768, 65532, 4096, 2048, 524288},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.limit);
    const DescriptorBudget b = descriptorBudget(row.limit);
    EXPECT_EQ(b.limit, row.limit);
    EXPECT_EQ(b.readers, row.readers);
    EXPECT_EQ(b.readerStarts, row.readerStarts);
    EXPECT_EQ(b.runOwn, 64);
    EXPECT_EQ(b.earlyStarts, row.earlyStarts);
    EXPECT_EQ(b.stageFiles, row.stageFiles);
    EXPECT_EQ(b.readerStageFiles, row.readerStageFiles);
    EXPECT_EQ(b.stageDescriptorsBelow, row.stageDescriptorsBelow);
  }
}

// Whatever the limit, the shares that are held at once fit in it: the readers started
// early beside the run's own, the reader starts in a quarter, and the stage files below
// half of it.
TEST(DescriptorBudget, SharesHeldAtOnceFitTheLimit) {
  for (long limit = 1; limit <= 5000; ++limit) {
    SCOPED_TRACE(limit);
    const DescriptorBudget b = descriptorBudget(limit);
    EXPECT_LE(b.runOwn + 16 * static_cast<long>(b.earlyStarts), std::max(limit, b.runOwn));
    EXPECT_LE(8 * b.readerStarts, std::max(8L, limit / 4));
    EXPECT_LE(b.stageFiles, b.stageDescriptorsBelow);
    EXPECT_LE(b.readerStageFiles, b.stageFiles);
    EXPECT_LE(8 * static_cast<long>(b.readers), std::max(8L, limit));
  }
}

TEST(DescriptorBudget, TheRunsIsOfItsOwnLimit) {
  const DescriptorBudget& b = runDescriptorBudget();
  EXPECT_GE(b.limit, 1);
  EXPECT_EQ(b.readers, descriptorBudget(b.limit).readers);
  EXPECT_EQ(&b, &runDescriptorBudget());
}

}  // namespace
}  // namespace pelna::unpack
