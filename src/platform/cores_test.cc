/*
 * Checks that the thread count is the least of work, cores and cap, that a narrowed affinity
 * lowers the core count, and that random bytes are filled in.
 */
#include "platform/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>

#include "platform/random_bytes.h"

namespace pelna {
namespace {

TEST(Cores, ThreadsForWorkTakeTheLeastOfWorkCoresAndCap) {
  const std::size_t cores = coresThisProcessMayUse();
  ASSERT_GE(cores, 1u);
  // Rows that can want more than 1 depend on the machine, so they are worked out from cores; zero
  // work still takes 1 thread.
  struct {
    std::size_t work, cap, want;
  } rows[] = {
      {0, 8, 1},
      {1, 8, 1},
      {3, 1, 1},
      {1000, 8, std::min<std::size_t>(cores, 8)},
      {1000, 32, std::min<std::size_t>(cores, 32)},
      {2, 32, std::min<std::size_t>(cores, 2)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.work) + " with cap " + std::to_string(row.cap));
    EXPECT_EQ(threadsForWork(row.work, row.cap), row.want);
  }
}

TEST(Cores, TheAffinityNotTheMachine) {
  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  // EXPECT, unlike ASSERT, carries on after a failure, so the saved mask is still put back for
  // later tests in this process.
  EXPECT_EQ(coresThisProcessMayUse(), 1u);
  EXPECT_EQ(threadsForWork(100, 32), 1u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST(RandomBytes, FillsWhatItIsAsked) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(randomBytes(a, sizeof a));
  ASSERT_TRUE(randomBytes(b, sizeof b));
  // Two random 32-byte draws agree by chance once in 2^256.
  EXPECT_FALSE(std::equal(a, a + sizeof a, b));
  EXPECT_TRUE(randomBytes(a, 0));
}

}  // namespace
}  // namespace pelna
