#pragma once
// Scanning packets on several cores at once, with the results of scanning them in order:
// each packet is walked ahead into a tally of its own, and the tallies are added to the
// area table in packet order. Wherever that could differ from the scan in order (a packet
// that cannot be read, a damaged one, a table about to fill up), the scan in order takes
// over from that packet on.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "dos/text.h"
#include "platform/platform.h"
#include "scan/tally.h"

namespace pelna {

/// What walking one packet ahead learnt.
struct PacketTally {
  /// An area of the packet with its counts.
  struct Area {
    Text name;
    long received = 0;
    long forUser = 0;
  };
  bool scanned = false;  ///< false: this packet must be scanned in order
  long netmail = 0;
  long netmailForUser = 0;
  std::vector<Area> areas;  ///< in the order the packet first names them
};

/// Walks the packet `name`, only reading it, into a tally of its own; not scanned when it
/// cannot be opened for reading, its walk fails, or its counts would not add up exactly.
PacketTally tallyPacket(FileSystem& files, const Text& name, const Text& userName);

/// Adds a packet's tally to `areas` as walking the packet into it would; false, with
/// `areas` untouched, when the result could differ: the table would come to its last row,
/// or a count would pass what a single-precision real counts exactly.
bool mergeTally(AreaTable& areas, const PacketTally& tally);

/// Walks packets ahead on worker threads, claiming them in packet order and staying at
/// most a few packets ahead of the one taken last.
class ScanAhead {
 public:
  ScanAhead(FileSystem& files, const std::vector<Text>& packets, const Text& userName, unsigned threads);
  ~ScanAhead();
  ScanAhead(const ScanAhead&) = delete;
  ScanAhead& operator=(const ScanAhead&) = delete;
  /// Packet i's tally, waiting for it; packets are taken in order, each once.
  PacketTally take(std::size_t i);
  /// Stops the workers: no packet is opened after this returns.
  void stop();
  /// How many workers run; none when no thread could be started.
  std::size_t workers() const { return workers_.size(); }

 private:
  void work();
  FileSystem& files_;
  const std::vector<Text>& packets_;
  const Text& userName_;
  std::size_t window_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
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
/// in order (its failures are the caller's to handle); it is called for every packet from
/// the first one that scanning ahead cannot take on, once the workers have stopped.
void scanPackets(FileSystem& files, const std::vector<Text>& packets, const Text& userName, AreaTable& areas,
                 unsigned threads, const std::function<void(std::size_t)>& scanInOrder);

}  // namespace pelna
