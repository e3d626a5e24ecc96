#pragma once
// Bundles read on several threads and placed in their listed order, under two bounds: the
// bytes a run writes (each packet charged whole file-system blocks, see Extraction) and
// the packets it places. The bounds are kept as if the bundles were read one after the
// other: a bundle is refused only when, as the next one to place, it would pass one.
//
// Readers take any pending bundle among the head (the next to place) and the `window`
// after it, and reserve bytes against the bound without the lock. A bundle read ahead
// that finds no room left goes on without writing: it is measured, the most bytes and
// packets it would hold noted as it goes. Once the head cannot get its bytes while
// bundles read ahead hold some, the run reads ahead measuring only, for the rest of it:
// those read ahead give their room back (their stage files removed), and each bundle is
// settled in its turn from what its reading noted, against the bytes and packets placed
// before it. One that would pass the byte bound is refused then with the lines a reading
// on one thread would have said, without being read again; one that fits is placed when
// its stage files are there, and read again as the head when they are not. So is one that
// would pass the packet bound before it holds any packet; one it would cut part way is
// read again.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "unpack/stage_file.h"

namespace pelna::unpack {

/// What a reading noted of the bound, so that the bundle is settled in its turn as a run
/// on one thread would settle it.
struct Measure {
  /// The most bytes and packets the bundle would hold with what it asked for, each time
  /// either grew.
  std::vector<std::pair<std::uint64_t, std::size_t>> steps;
  std::vector<std::size_t> drops;  ///< the steps noted as each entry was dropped
  std::string bundle;                ///< its path, for its lines
};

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
  bool measured = false;           ///< read without writing its packets: none are staged
  Measure measure = {};            ///< what its reading noted of the bound
};

/// The answer to a reservation of bytes and packets. measure: no room for a bundle read
/// ahead; it is measured, without writing, from here on.
enum class Grant { granted, giveUp, refused, tooManyPackets, measure };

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

  /// Reader: the next bundle to read (`preferred` when it may be taken now), or kNone once
  /// every bundle is placed (or the run stopped).
  std::size_t take(std::size_t preferred = kNone);
  /// Reader: the next bundle to read if one may be taken now and more than `others` are
  /// left to take (so that a reader that takes one ahead leaves a bundle for each of the
  /// `others`), else kNone (never waits).
  std::size_t tryTake(std::size_t others);
  /// Reader: the bundle is read. One refused for a full disk met while others held room
  /// (BundleResult::noSpace, see othersHold) is read again alone, as the next to place,
  /// while bundles read ahead are measured only, at most kNoSpaceRetries times.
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
  /// the packet bound; measure: it is read ahead and finds no room.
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
  /// Whether bundle `index`, if it reserved now, would be told to measure: it is read
  /// ahead while the run measures what it reads ahead.
  bool measuresAhead(std::size_t index) const { return measureAhead_ && index != head_; }
  /// The most bytes any bundle not placed yet may still take: the bound less what placed
  /// bundles hold (it only shrinks).
  std::uint64_t room() const { return limit_ - placedBytes_; }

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
  enum class Turn { asItIs, refused, readAgain };
  Turn settleTurn(BundleResult& r);  // under the lock: the head's result against the bound
  void measureAhead();    // under the lock: read ahead measuring only, from now on
  bool giveRoomBack(std::size_t i);  // under the lock: done bundle `i` measured, its room released
  void readAgainAsHead(std::size_t index);  // under the lock
  void readAgainAlone(std::size_t index);  // under the lock
  bool grab(std::uint64_t n, std::size_t packets);  // under the lock: both taken, or neither
  std::size_t takeNow(std::size_t preferred = kNone);  // under the lock: one to take now, or kNone

  // mutex_ guards state_, headOnly_, noSpaceTries_, results_, pending_, headWaits_ and the
  // packets' counts and bound, and every change of head_, measureAhead_, placedBytes_ and
  // stopped_. The atomics may be read without it: head_, placedBytes_ and measureAhead_
  // only ever grow, stopped_ only turns true.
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
  std::atomic<bool> measureAhead_{false};  // bundles read ahead are measured only, for the rest of the run
  bool headWaits_ = false;                 // the head waits for room that bundles read ahead hold
  std::atomic<bool> stopped_{false};
  std::atomic<std::uint64_t> used_{0};     // bytes charged: placed, read ahead or being read
  std::atomic<std::uint64_t> placedBytes_{0};  // of used_, what placed bundles hold
  const std::uint64_t limit_;
  std::size_t usedPackets_ = 0, placedPackets_ = 0;  // as used_ and placedBytes_, for packets
  std::size_t packetLimit_;
  bool packetsKnown_;
  std::string packetReason_;
  int stopFd_ = -1;
};

}  // namespace pelna::unpack
