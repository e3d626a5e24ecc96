#pragma once
// Bundles read on several threads and placed in their listed order, under one bound on
// the bytes a run writes. The bound is kept as if the bundles were read one after the
// other: a bundle is refused only when, as the next one to place, it would pass it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pelna::unpack {

/// A packet written into a stage file, waiting to be placed.
struct StagedPacket {
  std::string stage;  ///< the stage file's name in the current directory
  std::string own;    ///< the name it is placed under, "" for a counter name
};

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

  /// Reader: the next bundle to read, or kNone when none is left.
  std::size_t take();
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
  void discardLater();  // under the lock

  std::mutex mutex_;
  std::condition_variable readers_;  // a bundle may be there to take
  std::condition_variable placer_;   // the next bundle to place may be read
  std::condition_variable bytes_;    // bytes were released or placed
  std::vector<State> state_;
  std::vector<bool> headOnly_;
  std::vector<BundleResult> results_;
  std::size_t window_;
  std::size_t pending_;
  std::atomic<std::size_t> head_{0};
  std::atomic<bool> oneByOne_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<std::uint64_t> used_{0};
  std::uint64_t placedBytes_ = 0;
  const std::uint64_t limit_;
  int stopFd_ = -1;
};

}  // namespace pelna::unpack
