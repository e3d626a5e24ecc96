#pragma once
// Bundles read on several threads and placed in their listed order, under one bound on
// the bytes a run writes. The bound is kept as if the bundles were read one after the
// other: a bundle is refused only when, as the next one to place, it would pass it.
//
// Two modes. Read-ahead, from the start: readers take any pending bundle among the head
// (the next to place) and the `window` after it, and reserve bytes against the bound
// without the lock. One by one, for the rest of the run once the head cannot get its bytes
// while bundles read ahead hold some: those results are thrown away (stage files removed,
// bytes released, each to be read again as the head), and only the head is handed out, so
// every bundle meets the bound exactly as in a run on one thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "unpack/stage_file.h"

namespace pelna::unpack {

/// What reading one bundle gave.
struct BundleResult {
  std::vector<StagedPacket> packets;
  std::vector<std::string> lines;  ///< for standard error, in order, each with its "\n"
  bool failed = false;             ///< the bundle was not unpacked
  std::uint64_t held = 0;          ///< bytes it charged to the bound
};

/// The answer to a reservation of bytes.
enum class Grant { granted, giveUp, refused };

/// Hands bundles to the readers and their results to the placer, and keeps the bound.
class Schedule {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  /// `bundles` to read; at most `window` past the next one to place are read ahead.
  Schedule(std::size_t bundles, std::size_t window, std::uint64_t limit);
  ~Schedule();
  Schedule(const Schedule&) = delete;
  Schedule& operator=(const Schedule&) = delete;

  /// Reader: the next bundle to read (`preferred` when it may be taken now), or kNone when
  /// none is left.
  std::size_t take(std::size_t preferred = kNone);
  /// Reader: the next bundle to read if one may be taken now and more than `others` are
  /// left to take (so that a reader that takes one ahead leaves a bundle for each of the
  /// `others`), else kNone (never waits).
  std::size_t tryTake(std::size_t others);
  /// Reader: the bundle is read.
  void finish(std::size_t index, BundleResult result);
  /// Reader: gave the bundle up (its bytes released); it is read again when it is next.
  void giveBack(std::size_t index);
  /// Reader: `n` more bytes for bundle `index`, which holds `held` already. giveUp: release
  /// what it holds and give it back; refused: it would pass the bound as the next to place.
  Grant reserve(std::size_t index, std::uint64_t n, std::uint64_t held);
  /// Reader: `n` bytes no longer held.
  void release(std::uint64_t n);

  /// Placer: waits for the next bundle's result; nullptr when every bundle is placed.
  BundleResult* next(std::size_t& index);
  /// Placer: the next bundle is placed; its bytes stay charged.
  void placed();
  /// The bound in bytes.
  std::uint64_t limit() const { return limit_; }

  /// Stops the run: no bundle is handed out or placed any more, readers are told to give
  /// up at their next reservation, and waits end.
  void stop();
  /// True once the run is stopped.
  bool stopped() const { return stopped_; }
  /// A descriptor that becomes readable once the run is stopped, for readers that wait on
  /// another one (-1 when none could be made: they see the stop when their wait ends).
  int stopDescriptor() const { return stopFd_; }
  /// After the readers have ended: removes the stage files of results never placed.
  void discardUnplaced();

 private:
  enum class State { pending, reading, done, placed };
  void discardLater();    // under the lock
  std::size_t takeNow(std::size_t preferred = kNone);  // under the lock: one to take now, or kNone

  // mutex_ guards state_, headOnly_, results_, pending_ and placedBytes_, and every change
  // of head_, oneByOne_ and stopped_; changed_ is signalled under it after each. The atomics
  // may be read without it: head_ and oneByOne_ only ever grow, stopped_ only turns true.
  // used_ is changed without the lock by reserve's read-ahead path and by release, under it
  // everywhere else. window_ and limit_ never change.
  std::mutex mutex_;
  std::condition_variable readers_;  // a bundle may be there to take
  std::condition_variable placer_;   // the next bundle to place may be read
  std::condition_variable bytes_;    // bytes were released or placed
  std::vector<State> state_;
  std::vector<bool> headOnly_;  // given back or thrown away: read again only as the head
  std::vector<BundleResult> results_;
  const std::size_t window_;
  std::size_t pending_;
  std::atomic<std::size_t> head_{0};       // the next bundle to place
  std::atomic<bool> oneByOne_{false};      // the one-by-one mode, for the rest of the run
  std::atomic<bool> stopped_{false};
  std::atomic<std::uint64_t> used_{0};     // bytes charged: placed, read ahead or being read
  std::uint64_t placedBytes_ = 0;          // of used_, what placed bundles hold
  const std::uint64_t limit_;
  int stopFd_ = -1;
};

}  // namespace pelna::unpack
