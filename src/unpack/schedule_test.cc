/*
 * Checks a Schedule driven by real threads against a plain loop over the same bundles, first for
 * the byte bound and then for the packet bound. Reader threads take bundles, reserve room through
 * Reading and hand in a result or give the bundle back, while the test's own thread acts as the
 * placer with next() and placed(). The remaining tests play the readers' calls step by step, so
 * the order of their lines is the order the schedule sees. No stage files are written: sizes and
 * counts stand in for them.
 */
#include "unpack/schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace pelna::unpack {
namespace {

// One reading as the unpacker's Extraction does it, without files: what it holds, and
// once it finds no room, what it would hold, measured without holding it.
struct Reading {
  Schedule& schedule;
  std::size_t index;
  BundleResult r;
  // Everything asked for so far, whether granted or measured. Unlike r.held it is not reset when
  // the reading turns to measuring, so the steps go on from the right total.
  std::uint64_t would = 0;
  std::size_t wouldPackets = 0;

  // Reserves `n` bytes and `packets` packets; the grant, measure when measured (from then
  // on it holds nothing).
  Grant reserve(std::uint64_t n, std::size_t packets = 0) {
    // A reading already measured skips the schedule and falls through to the noting below with
    // this value.
    Grant g = Grant::measure;
    if (!r.measured) {
      g = schedule.reserve(index, n, r.held, packets, r.heldPackets);
      if (g == Grant::granted) {
        r.held += n;
        r.heldPackets += packets;
      } else if (g == Grant::measure) {
        // Only the earlier grants are given back, as the request just answered with measure was
        // not charged.
        schedule.release(r.held, r.heldPackets);
        r.held = 0;
        r.heldPackets = 0;
        r.measured = true;
      }
    }
    // Granted requests are noted too, because a later one may turn the reading to measuring and
    // the bundle is then settled from its whole list. Chunks of 100 and 50 bytes give the steps
    // (100, 0) and (150, 0).
    if (g == Grant::granted || g == Grant::measure) {
      auto& steps = r.measure.steps;
      const std::uint64_t peak = std::max(steps.empty() ? 0 : steps.back().first, would + n);
      const std::size_t peakPackets = std::max(steps.empty() ? 0 : steps.back().second, wouldPackets + packets);
      if (steps.empty() || steps.back() != std::make_pair(peak, peakPackets)) steps.emplace_back(peak, peakPackets);
      would += n;
      wouldPackets += packets;
    }
    return g;
  }
};

// Reads bundles of the given chunk sizes on `threads` threads as the unpacker's readers do
// (without files) and places them; which bundles were refused, in order.
// With `ownFirst`, thread t takes bundle t first, as a thread whose reader was started
// for that bundle does.
std::vector<bool> refusedOnThreads(const std::vector<std::vector<std::uint64_t>>& bundles, std::uint64_t limit,
                                   std::size_t threads, bool ownFirst) {
  Schedule schedule(bundles.size(), 2 * threads, limit);
  auto reader = [&](std::size_t t) {
    // With more threads than bundles, t may name no bundle; take() then hands out the next one
    // instead. Only a thread's first take has a preference.
    for (std::size_t i = ownFirst ? schedule.take(t) : schedule.take(); i != Schedule::kNone; i = schedule.take()) {
      Reading reading{schedule, i, {}};
      Grant last = Grant::granted;
      for (std::uint64_t chunk : bundles[i]) {
        last = reading.reserve(chunk);
        // A measured reading goes on to its last chunk, since its steps must cover the whole
        // bundle.
        if (last != Grant::granted && last != Grant::measure) break;
        std::this_thread::yield();
      }
      BundleResult& r = reading.r;
      if (last != Grant::granted && last != Grant::measure) {
        // A bundle refused or given up must hold nothing afterwards. With a limit of 1000 and
        // chunks of 600 and 600, the first is granted, the second refused, and 600 released here.
        schedule.release(r.held, r.heldPackets);
        r.held = 0;
      }
      if (last == Grant::giveUp) {
        schedule.giveBack(i);
        continue;
      }
      // A measured reading hands in failed as false: the schedule decides about it when its turn
      // comes.
      r.failed = last == Grant::refused;
      schedule.finish(i, std::move(r));
    }
  };
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < threads; ++t) readers.emplace_back(reader, t);
  std::vector<bool> refused;
  std::size_t index = 0;
  while (BundleResult* r = schedule.next(index)) {
    // One entry is added for each bundle placed, so this holds only if bundles come in listed
    // order with none left out or repeated.
    EXPECT_EQ(index, refused.size());
    EXPECT_FALSE(r->measured) << "a measured bundle is placed only once it is read again";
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
    // A refused bundle uses no room, so a smaller one after it may still fit: with a limit of
    // 1000, totals of 600, 500 and 400 give false, true, false. Reaching the limit exactly is
    // allowed.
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
      // The seed depends only on the row and the thread count, so a failing case gets the same
      // sizes when run again, though not the same interleaving of threads.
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

// The window of 64 is wider than the five bundles, so it holds none of them back.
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
  // Without the stop above, this call would wait: bundle 4 is taken and none is placed.
  EXPECT_EQ(schedule.take(4), Schedule::kNone);
}

// Reads bundles of the given packet counts on `threads` threads, each packet charged one
// block and one packet, as the unpacker's readers do; what became of each bundle, in order:
// 'w' placed whole, 'p' placed in part (the packet bound met past its first packet), 'r'
// refused.
std::string packetsOnThreads(const std::vector<std::size_t>& bundles, std::size_t packets, std::size_t threads) {
  constexpr std::uint64_t kBlock = 4096;
  // The byte limit of 2^40 is far above what any row charges, so only the packet bound can decide.
  Schedule schedule(bundles.size(), 2 * threads, 1ULL << 40, packets);
  auto reader = [&] {
    for (std::size_t i = schedule.take(); i != Schedule::kNone; i = schedule.take()) {
      Reading reading{schedule, i, {}};
      BundleResult& r = reading.r;
      Grant last = Grant::granted;
      for (std::size_t k = 0; k < bundles[i] && (last == Grant::granted || last == Grant::measure); ++k) {
        last = reading.reserve(kBlock, 1);
        std::this_thread::yield();
      }
      if (last == Grant::giveUp) {
        schedule.release(r.held, r.heldPackets);
        schedule.giveBack(i);
        continue;
      }
      // With 995 of 1000 packets placed, a bundle of 12 gets 5 and is refused the sixth: it holds
      // some, so it is placed in part and keeps its charge. The bundle after it is refused its
      // first packet, holds none and fails.
      if (last == Grant::tooManyPackets && r.heldPackets == 0) {
        r.failed = true;
      } else {
        r.inPart = last == Grant::tooManyPackets;
      }
      schedule.finish(i, std::move(r));
    }
  };
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < threads; ++t) readers.emplace_back(reader);
  std::string outcome;
  std::size_t index = 0;
  while (BundleResult* r = schedule.next(index)) {
    EXPECT_FALSE(r->measured) << "a measured bundle is placed only once it is read again";
    outcome += r->failed ? 'r' : r->inPart ? 'p' : 'w';
    schedule.placed();
  }
  for (std::thread& t : readers) t.join();
  return outcome;
}

// The same, one bundle after the other.
std::string packetsInTurn(const std::vector<std::size_t>& bundles, std::size_t packets) {
  std::string outcome;
  std::size_t placed = 0;
  for (std::size_t n : bundles) {
    // With a bound of 10, bundles of 6, 7 and 2 packets give "wpr": the second places 4 of its 7
    // and fills the bound, which leaves nothing for the third.
    if (placed + n <= packets) {
      outcome += 'w';
      placed += n;
    } else if (placed < packets) {
      outcome += 'p';
      placed = packets;
    } else {
      outcome += 'r';
    }
  }
  return outcome;
}

TEST(Schedule, ThreadsMeetThePacketBoundWhereOneAfterTheOtherMeetsIt) {
  const struct {
    const char* name;
    std::size_t bundles, maxPackets, bound;
  } rows[] = {
      {"every packet fits", 60, 5, 1000},
      {"the bound met halfway", 200, 12, 1000},
      {"bundles larger than the bound", 20, 3000, 1000},
      {"no packet fits", 10, 3, 0},
  };
  for (const auto& row : rows) {
    for (std::size_t threads : {1, 4, 16}) {
      SCOPED_TRACE(std::string(row.name) + ", threads " + std::to_string(threads));
      std::mt19937 rng(static_cast<unsigned>(row.bundles * 17 + threads));
      std::vector<std::size_t> bundles(row.bundles);
      for (auto& n : bundles) n = 1 + rng() % row.maxPackets;
      EXPECT_EQ(packetsOnThreads(bundles, row.bound, threads), packetsInTurn(bundles, row.bound));
    }
  }
}

TEST(Schedule, APacketBoundNotKnownYetMakesTheBundleWaitNotRefused) {
  Schedule schedule(1, 4, 1 << 20, 0, false);
  ASSERT_EQ(schedule.take(), 0u);
  // Starts as something other than the expected grant, so that the check below can pass only on
  // the thread's own answer.
  Grant got = Grant::giveUp;
  std::thread reader([&] { got = schedule.reserve(0, 4096, 0, 1, 0); });
  // Gives the thread time to start waiting on the first bound of 0. Should it come later than
  // knownPackets, it is granted at once, so the outcome does not hang on this delay.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  schedule.knownPackets(3, "it would place more than the 3 packets one pass counts");
  reader.join();
  EXPECT_EQ(got, Grant::granted);
  EXPECT_EQ(schedule.reserve(0, 4096, 4096, 1, 1), Grant::granted);
  EXPECT_EQ(schedule.reserve(0, 4096, 8192, 1, 2), Grant::granted);
  // Three packets are held by now, and a fourth would pass the bound of 3.
  EXPECT_EQ(schedule.reserve(0, 4096, 12288, 1, 3), Grant::tooManyPackets);
  EXPECT_EQ(schedule.packetReason(), "it would place more than the 3 packets one pass counts");
}

TEST(Schedule, ABundleThatMetAFullDiskBesideOthersIsReadAgainAlone) {
  Schedule schedule(3, 64, 1 << 20);
  ASSERT_EQ(schedule.take(), 0u);
  ASSERT_EQ(schedule.take(), 1u);
  BundleResult full;
  full.failed = true;
  full.noSpace = true;
  // Bundle 1 is not the next to place, so its full disk may be due to what others hold, and the
  // result is dropped for another reading. It is passed as a copy because the same result is
  // handed in again below.
  schedule.finish(1, full);
  ASSERT_EQ(schedule.tryTake(0), 2u) << "only the one met a full disk waits to be the next to place";
  // The 4096 bytes are well within the limit; the answer comes from the run having turned to
  // measuring what it reads ahead.
  EXPECT_EQ(schedule.reserve(2, 4096, 0), Grant::measure) << "read ahead, it is measured, holding nothing";
  EXPECT_EQ(schedule.tryTake(0), Schedule::kNone);
  schedule.finish(0, {});
  std::size_t index = 9;
  ASSERT_NE(schedule.next(index), nullptr);
  EXPECT_EQ(index, 0u);
  // Makes bundle 1 the next to place, which is what lets it be taken again.
  schedule.placed();
  // The reading above used the first retry and these two rounds use the others. The reading after
  // the loop is the fourth in all, and its refusal is kept.
  for (int tries = 1; tries < Schedule::kNoSpaceRetries; ++tries) {
    ASSERT_EQ(schedule.tryTake(0), 1u);
    schedule.finish(1, full);
  }
  ASSERT_EQ(schedule.tryTake(0), 1u);
  schedule.finish(1, full);
  BundleResult* r = schedule.next(index);
  ASSERT_NE(r, nullptr) << "past its tries, the refusal stands";
  EXPECT_EQ(index, 1u);
  EXPECT_TRUE(r->failed);
  schedule.placed();
  // Bundle 2 was taken and is not finished, so the run is stopped rather than placed to its end.
  schedule.stop();
}

}  // namespace
}  // namespace pelna::unpack
