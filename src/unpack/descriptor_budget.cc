#include "unpack/descriptor_budget.h"

#include <algorithm>

#include "platform/descriptor_limit.h"

namespace pelna::unpack {

namespace {

// What each reader started before the run holds its own may hold at once.
constexpr long kEachEarlyReader = 16;

}  // namespace

DescriptorBudget descriptorBudget(long limit) {
  DescriptorBudget b;
  b.limit = limit;
  b.readers = static_cast<std::size_t>(std::max(1L, limit / 8));
  b.readerStarts = std::max(1L, limit / 32);
  b.earlyStarts = limit < b.runOwn ? 0 : static_cast<std::size_t>((limit - b.runOwn) / kEachEarlyReader);
  b.stageFiles = std::clamp(limit / 4, 0L, 4096L);
  b.readerStageFiles = b.stageFiles / 2;
  b.stageDescriptorsBelow = limit / 2;
  return b;
}

const DescriptorBudget& runDescriptorBudget() {
  static const DescriptorBudget budget = descriptorBudget(softDescriptorLimit());
  return budget;
}

}  // namespace pelna::unpack
