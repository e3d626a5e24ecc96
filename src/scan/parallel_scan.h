#pragma once
// Scanning packets on several cores at once, with the results of scanning them in order:
// each packet is walked ahead into a tally of its own, and the tallies are added to the
// area table in packet order. Wherever that could differ from the scan in order, the scan
// in order takes over: for a packet that cannot be read or is damaged, that packet alone,
// while the walk ahead goes on; for a table about to fill up, every packet from there on.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "dos/text.h"
#include "platform/platform.h"
#include "history/traffic.h"
#include "scan/tally.h"

namespace pelna {

/// What walking one packet ahead learnt.
struct PacketTally {
  bool scanned = false;  ///< false: this packet must be scanned in order
  AreaTable counts = AreaTable::packetCounts();  ///< the packet's own counts, netmail from 0
  history::PacketTraffic traffic;  ///< the packet's traffic, when it is gathered
};

/// Walks the packet `name`, only reading it, into a tally of its own, however many areas it
/// holds; not scanned when it cannot be opened or its walk fails. With
/// `withTraffic`, its traffic is gathered too.
PacketTally tallyPacket(DosFileSystem& files, const Text& name, const Text& userName, bool withTraffic = false);

/// Adds a packet's tally to `areas` as walking the packet into it would; false, with
/// `areas` untouched, when the result could differ: the table would overflow inside it.
bool mergeTally(AreaTable& areas, const PacketTally& tally);

/// Walks packets ahead on worker threads, claiming them in packet order and staying at
/// most a window of packets ahead of the one taken last. One thread takes the tallies; the
/// workers only read the packets (DosFileSystem::open for reading and PlatformFile::readAt
/// are called from several threads at once).
class ScanAhead {
 public:
  ScanAhead(DosFileSystem& files, const std::vector<Text>& packets, const Text& userName, unsigned threads,
            bool withTraffic = false);
  ~ScanAhead();
  ScanAhead(const ScanAhead&) = delete;
  ScanAhead& operator=(const ScanAhead&) = delete;
  /// Packet i's tally, waiting for it; packets are taken in order, each once. After stop(),
  /// a packet that no worker had finished comes back not scanned, without waiting.
  PacketTally take(std::size_t i);
  /// Stops the workers and waits for them: no packet is opened after this returns.
  void stop();
  /// How many workers run; none when no thread could be started.
  std::size_t workers() const { return workers_.size(); }

 private:
  void work();
  DosFileSystem& files_;
  const std::vector<Text>& packets_;
  const Text& userName_;
  bool withTraffic_;
  std::size_t window_;
  std::mutex mutex_;  // guards results_, next_, taken_, stopping_, the waiters and the two conditions' waits
  std::condition_variable ready_, room_;
  // Who sleeps, so that a wake-up goes only where it is awaited: the packet the taker
  // waits for (kNoPacket: none), and the workers waiting for room.
  static constexpr std::size_t kNoPacket = static_cast<std::size_t>(-1);
  std::size_t awaited_ = kNoPacket;
  std::size_t roomWaiters_ = 0;
  std::vector<std::optional<PacketTally>> results_;
  std::size_t next_ = 0;   // the next packet a worker claims
  std::size_t taken_ = 0;  // packets taken so far
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

/// How many threads scan `packets` packets: the cores this process may use, at most 8 and
/// at most the packets; 1 means the scan in order alone.
unsigned scanThreads(std::size_t packets);

/// Scans `packets` into `areas` with the result of scanning them one after the other,
/// walking ahead on `threads` threads. `scanInOrder(i)` scans packet i the way of the scan
/// in order (its failures are the caller's to handle: one it lets through ends the scan).
/// It is called for each packet that walking ahead could not take, while the workers go on
/// (so it may only read files then), and for every packet from the one that would bring the
/// table to its last row on, once the workers have stopped. With `traffic` (one entry for each
/// packet), the traffic of each packet walked ahead and merged goes into its entry; the scan
/// in order must gather that of the packets it scans.
void scanPackets(DosFileSystem& files, const std::vector<Text>& packets, const Text& userName, AreaTable& areas,
                 unsigned threads, const std::function<void(std::size_t)>& scanInOrder,
                 std::vector<history::PacketTraffic>* traffic = nullptr);

}  // namespace pelna
