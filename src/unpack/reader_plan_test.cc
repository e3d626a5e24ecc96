/*
 * Checks planReaders against a table of workloads and descriptor limits. Each limit goes through
 * descriptorBudget first, so a change in either function can fail a row.
 */
#include "unpack/reader_plan.h"

#include <gtest/gtest.h>

namespace pelna::unpack {
namespace {

// At one reader per 2 MiB, 20 * kMiB asks for 1 + 10 = 11 readers, which that row's 8 cores cut to
// 8.
constexpr std::uint64_t kMiB = 1 << 20;

TEST(ReaderPlan, FromTheBundlesCoresAndBudget) {
  const struct {
    const char* name;
    // Filled by position, as is `want`: reordering the fields of ReaderWork or ReaderPlan changes
    // what the rows mean.
    ReaderWork work;
    long limit;
    ReaderPlan want;
  } rows[] = {
      {"no bundle to read: no reader", {0, 0, 8, 0, true}, 1024, {0, 0, 64, true}},
      {"one bundle: one reader", {1, 1000, 8, 0, true}, 1024, {1, 1, 64, true}},
      {"a few small bundles: four readers", {10, 10000, 8, 0, true}, 1024, {4, 4, 64, true}},
      {"one more for every 2 MiB, up to the cores", {10, 20 * kMiB, 8, 0, true}, 1024, {8, 8, 64, true}},
      {"one more for every 200 bundles", {1000, 1000 * 1000, 64, 0, true}, 1024, {5, 5, 64, true}},
      {"at most 32, reading ahead four each", {10000, 1024 * kMiB, 64, 0, true}, 1024, {32, 32, 128, true}},
      {"one a core", {10000, 1024 * kMiB, 1, 0, true}, 1024, {1, 1, 64, true}},
      {"the caller's cap", {10000, 1024 * kMiB, 64, 2, true}, 1024, {2, 2, 64, true}},
      {"external tools alone start no reader process", {10000, 1024 * kMiB, 64, 0, false}, 1024,
       {32, 0, 128, true}},
      {"a limit of 64: an eighth of it, started late", {10000, 1024 * kMiB, 64, 0, true}, 64, {8, 8, 64, false}},
      {"a limit of 512: 32 readers, started late", {10000, 1024 * kMiB, 64, 0, true}, 512, {32, 32, 128, false}},
      {"a limit of 576: 32 readers, started early", {10000, 1024 * kMiB, 64, 0, true}, 576, {32, 32, 128, true}},
      {"a large limit", {10000, 1024 * kMiB, 64, 0, true}, 1048576, {32, 32, 128, true}},
      {"a limit of 1 still reads", {3, 100, 8, 0, true}, 1, {1, 1, 64, false}},
  };
  for (const auto& row : rows) {
    // Names the row in a failure, since the expectations below are shared by all rows.
    SCOPED_TRACE(row.name);
    const ReaderPlan plan = planReaders(row.work, descriptorBudget(row.limit));
    EXPECT_EQ(plan.threads, row.want.threads);
    EXPECT_EQ(plan.processes, row.want.processes);
    // Four bundles a thread but at least 64, so the factor shows only above 16 threads: 8 give 64,
    // 32 give 128.
    EXPECT_EQ(plan.readAhead, row.want.readAhead);
    EXPECT_EQ(plan.startEarly, row.want.startEarly);
  }
}

}  // namespace
}  // namespace pelna::unpack
