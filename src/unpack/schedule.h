#pragma once
// Bundles read on several threads and placed in their listed order, under two bounds: the
// bytes a run writes (each packet charged whole file-system blocks, see Extraction) and
// the packets it places. The bounds are kept as if the bundles were read one after the
// other: a bundle is refused only when, as the next one to place, it would pass one.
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
  std::size_t heldPackets = 0;     ///< packets it charged to the packet bound
  std::size_t skipped = 0;         ///< its first packets, counted by earlier passes: not placed
  bool inPart = false;             ///< its packets past these wait for the next pass
  bool noSpace = false;            ///< refused for a full disk (or quota)
  bool countedEarlier = false;     ///< left alone: an earlier pass counted it whole
};

/// The answer to a reservation of bytes and packets.
enum class Grant { granted, giveUp, refused, tooManyPackets };

/// Hands bundles to the readers and their results to the placer, and keeps the bound.
class Schedule {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::size_t kNoPacketBound = static_cast<std::size_t>(-1);
  /// `bundles` to read; at most `window` past the next one to place are read ahead; at
  /// most `limit` bytes and `packets` packets placed. With `packetsKnown` false, `packets`
  /// is a first bound, lower than the one knownPackets gives later: until then a bundle
  /// that would pass it waits instead of being refused.
  Schedule(std::size_t bundles, std::size_t window, std::uint64_t limit, std::size_t packets = kNoPacketBound,
           bool packetsKnown = true);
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
  /// Reader: the bundle is read. One refused for a full disk met while others held room
  /// (BundleResult::noSpace, see othersHold) is read again alone, as the next to place in
  /// the one-by-one mode, at most kNoSpaceRetries times.
  void finish(std::size_t index, BundleResult result);
  static constexpr int kNoSpaceRetries = 3;
  /// Before the readers take any: bundle `index` is known without reading, with `result`
  /// (it holds nothing); it is placed in its turn.
  void settle(std::size_t index, BundleResult result);
  /// Reader: gave the bundle up (its bytes released); it is read again when it is next.
  void giveBack(std::size_t index);
  /// Reader: `n` more bytes and `packets` more packets for bundle `index`, which holds
  /// `held` bytes and `heldPackets` packets already. giveUp: release what it holds and give
  /// it back; refused: it would pass the byte bound as the next to place; tooManyPackets:
  /// the packet bound.
  Grant reserve(std::size_t index, std::uint64_t n, std::uint64_t held, std::size_t packets = 0,
                std::size_t heldPackets = 0);
  /// Reader: `n` bytes and `packets` packets no longer held.
  void release(std::uint64_t n, std::size_t packets = 0);
  /// Reader: whether bundle `index`, holding `held` bytes, shares the disk with others that
  /// hold room: it is not the next to place, or bundles after it hold some.
  bool othersHold(std::size_t index, std::uint64_t held);
  /// The packet bound as it is known now (raised, never lowered, from the first one), and
  /// the reason a bundle that would pass it is given ("it would place more than ...").
  void knownPackets(std::size_t packets, std::string reason);
  /// The reason for the packet bound.
  std::string packetReason();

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
  void readAgainAlone(std::size_t index);  // under the lock
  bool grab(std::uint64_t n, std::size_t packets);  // under the lock: both taken, or neither
  std::size_t takeNow(std::size_t preferred = kNone);  // under the lock: one to take now, or kNone

  // mutex_ guards state_, headOnly_, noSpaceTries_, results_, pending_, placedBytes_ and
  // the packets' counts and bound, and every change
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
  std::vector<int> noSpaceTries_;  // readings refused for a full disk and read again
  std::vector<BundleResult> results_;
  const std::size_t window_;
  std::size_t pending_;
  std::atomic<std::size_t> head_{0};       // the next bundle to place
  std::atomic<bool> oneByOne_{false};      // the one-by-one mode, for the rest of the run
  std::atomic<bool> stopped_{false};
  std::atomic<std::uint64_t> used_{0};     // bytes charged: placed, read ahead or being read
  std::uint64_t placedBytes_ = 0;          // of used_, what placed bundles hold
  const std::uint64_t limit_;
  std::size_t usedPackets_ = 0, placedPackets_ = 0;  // as used_ and placedBytes_, for packets
  std::size_t packetLimit_;
  bool packetsKnown_;
  std::string packetReason_;
  int stopFd_ = -1;
};

}  // namespace pelna::unpack
