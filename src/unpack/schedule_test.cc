#include "unpack/schedule.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

namespace pelna::unpack {
namespace {

// Reads bundles of the given chunk sizes on `threads` threads as the unpacker's readers do
// (without files) and places them; which bundles were refused, in order.
// With `ownFirst`, thread t takes bundle t first, as a thread whose reader was started
// for that bundle does.
std::vector<bool> refusedOnThreads(const std::vector<std::vector<std::uint64_t>>& bundles, std::uint64_t limit,
                                   std::size_t threads, bool ownFirst) {
  Schedule schedule(bundles.size(), 2 * threads, limit);
  auto reader = [&](std::size_t t) {
    for (std::size_t i = ownFirst ? schedule.take(t) : schedule.take(); i != Schedule::kNone; i = schedule.take()) {
      std::uint64_t held = 0;
      Grant last = Grant::granted;
      for (std::uint64_t chunk : bundles[i]) {
        last = schedule.reserve(i, chunk, held);
        if (last != Grant::granted) break;
        held += chunk;
        std::this_thread::yield();
      }
      if (last != Grant::granted) schedule.release(held);
      if (last == Grant::giveUp) {
        schedule.giveBack(i);
        continue;
      }
      BundleResult r;
      r.failed = last == Grant::refused;
      r.held = r.failed ? 0 : held;
      schedule.finish(i, std::move(r));
    }
  };
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < threads; ++t) readers.emplace_back(reader, t);
  std::vector<bool> refused;
  std::size_t index = 0;
  while (BundleResult* r = schedule.next(index)) {
    EXPECT_EQ(index, refused.size());
    refused.push_back(r->failed);
    schedule.placed();
  }
  for (std::thread& t : readers) t.join();
  return refused;
}

// What one bundle after the other gives: refused when it would pass what is left.
std::vector<bool> refusedInTurn(const std::vector<std::vector<std::uint64_t>>& bundles, std::uint64_t limit) {
  std::vector<bool> refused;
  std::uint64_t placed = 0;
  for (const auto& chunks : bundles) {
    std::uint64_t total = 0;
    for (std::uint64_t c : chunks) total += c;
    refused.push_back(placed + total > limit);
    if (!refused.back()) placed += total;
  }
  return refused;
}

TEST(Schedule, ThreadsRefuseTheBundlesThatOneAfterTheOtherRefuses) {
  const struct {
    const char* name;
    std::size_t bundles, maxChunks;
    std::uint64_t maxChunk, limit;
  } rows[] = {
      {"everything fits", 50, 4, 100, 1u << 30},
      {"the bound met halfway", 200, 6, 1000, 150000},
      {"a tight bound", 300, 3, 1000, 5000},
      {"nothing fits", 40, 2, 1000, 10},
      {"one bundle", 1, 3, 1000, 1500},
  };
  for (const auto& row : rows) {
    for (std::size_t threads : {1, 2, 7, 32}) {
      SCOPED_TRACE(std::string(row.name) + ", threads " + std::to_string(threads));
      std::mt19937 rng(static_cast<unsigned>(row.bundles * 31 + threads));
      std::vector<std::vector<std::uint64_t>> bundles(row.bundles);
      for (auto& chunks : bundles) {
        chunks.resize(1 + rng() % row.maxChunks);
        for (auto& c : chunks) c = 1 + rng() % row.maxChunk;
      }
      for (bool ownFirst : {false, true}) {
        EXPECT_EQ(refusedOnThreads(bundles, row.limit, threads, ownFirst), refusedInTurn(bundles, row.limit))
            << (ownFirst ? "each thread its own bundle first" : "");
      }
    }
  }
}

TEST(Schedule, AThreadTakesItsOwnBundleFirstAndReadsAheadOnlyWhatTheOthersLeave) {
  Schedule schedule(5, 64, 1 << 20);
  EXPECT_EQ(schedule.take(3), 3u);
  EXPECT_EQ(schedule.take(3), 0u) << "taken already: the next one instead";
  EXPECT_EQ(schedule.take(99), 1u) << "no such bundle: the next one instead";
  // Left: 2 and 4.
  EXPECT_EQ(schedule.tryTake(2), Schedule::kNone) << "two others, two bundles: one for each";
  EXPECT_EQ(schedule.tryTake(1), 2u);
  EXPECT_EQ(schedule.tryTake(0), 4u);
  EXPECT_EQ(schedule.tryTake(0), Schedule::kNone);
  schedule.stop();
  EXPECT_EQ(schedule.take(4), Schedule::kNone);
}

}  // namespace
}  // namespace pelna::unpack
