#include "platform/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <string>

#include "platform/random_bytes.h"

namespace pelna {
namespace {

// Holds the calling thread, whose affinity coresThisProcessMayUse reads, to the first
// `count` cores it may use, for as long as it lives; ok() is false when it may use fewer.
class FirstCores {
 public:
  explicit FirstCores(std::size_t count) {
    ok_ = ::sched_getaffinity(0, sizeof saved_, &saved_) == 0 && static_cast<std::size_t>(CPU_COUNT(&saved_)) >= count;
    if (!ok_) return;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; static_cast<std::size_t>(taken) < count; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &some);
        ++taken;
      }
    }
    ok_ = ::sched_setaffinity(0, sizeof some, &some) == 0;
  }
  ~FirstCores() {
    if (ok_) ::sched_setaffinity(0, sizeof saved_, &saved_);
  }
  FirstCores(const FirstCores&) = delete;
  FirstCores& operator=(const FirstCores&) = delete;
  bool ok() const { return ok_; }

 private:
  cpu_set_t saved_;
  bool ok_ = false;
};

TEST(Cores, ThreadsForWorkTakeTheLeastOfWorkCoresAndCap) {
  struct {
    std::size_t cores, work, cap, want;
  } rows[] = {
      {1, 1000, 8, 1},  // one core
      {2, 0, 8, 1},     // no work: still one thread
      {2, 1, 8, 1},     // the work
      {2, 3, 1, 1},     // the cap
      {2, 1000, 8, 2},  // the cores
      {2, 1000, 32, 2},
      {2, 2, 32, 2},
      {4, 1000, 8, 4},  // the cores, below the cap
      {4, 1000, 3, 3},  // the cap, below the cores
      {4, 2, 32, 2},    // the work, below both
      {4, 1000, 0, 1},  // a cap of none: still one thread
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.work) + " on " + std::to_string(row.cores) + " cores with cap " +
                 std::to_string(row.cap));
    const FirstCores cores(row.cores);
    if (!cores.ok()) {
      // A process held to fewer cores runs the rows it can; one core it always has.
      EXPECT_GT(row.cores, 1u) << "the affinity could not be set to one core";
      continue;
    }
    ASSERT_EQ(coresThisProcessMayUse(), row.cores);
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
