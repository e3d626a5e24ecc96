#include "scan/parallel_scan.h"

#include <algorithm>
#include <system_error>

#include "platform/cores.h"
#include "scan/walker.h"

namespace pelna {

namespace {

// Past eight threads the scan gains nothing more on a 15-core machine: the page cache's
// copying is the limit by then.
constexpr std::size_t kMostScanThreads = 8;

}  // namespace

PacketTally tallyPacket(DosFileSystem& files, const Text& name, const Text& userName, bool withTraffic) {
  PacketTally tally;
  try {
    scanPacket(files, name, userName, tally.counts, withTraffic ? &tally.traffic : nullptr);
  } catch (...) {
    // Not lost: the scan in order walks this packet again and meets the same failure.
    return PacketTally{};
  }
  tally.scanned = true;
  return tally;
}

// A packet's counts go in as its messages would one by one, area by area in the order of
// first sighting, unless the table overflows inside the packet: which area then holds the
// last row, and which of its messages came before the overflow, is a matter of the
// messages' order, so that packet is scanned in order. Once the table has overflowed no
// row is added or renamed again, and the order is no matter.
bool mergeTally(AreaTable& areas, const PacketTally& tally) {
  if (!areas.overflowedTag) {
    std::size_t newAreas = 0;
    for (const AreaRow& area : tally.counts.areas) {
      if (areas.firstRowOf.find(areas.areas, area.name) < 0) ++newAreas;
    }
    if (areas.areas.size() + newAreas > AreaTable::kMostAreas) return false;
  }
  areas.netmail.received += tally.counts.netmail.received;
  areas.netmail.forUser += tally.counts.netmail.forUser;
  for (const AreaRow& area : tally.counts.areas) tallyAreaCounts(areas, area.name, area.received, area.forUser);
  return true;
}

// A wide window: small packets are walked faster than the threads that walk them wake up,
// so each waits for room as seldom as it can. A tally holds only its packet's counts.
ScanAhead::ScanAhead(DosFileSystem& files, const std::vector<Text>& packets, const Text& userName, unsigned threads,
                     bool withTraffic)
    : files_(files), packets_(packets), userName_(userName), withTraffic_(withTraffic), window_(std::max<std::size_t>(64, 8 * std::size_t{threads})),
      results_(packets.size()) {
  for (unsigned i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads, or none: the scan in order does the rest
    }
  }
}

ScanAhead::~ScanAhead() { stop(); }

void ScanAhead::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  ready_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void ScanAhead::work() {
  for (;;) {
    std::size_t i;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++roomWaiters_;
      room_.wait(lock, [&] { return stopping_ || next_ >= packets_.size() || next_ < taken_ + window_; });
      --roomWaiters_;
      if (stopping_ || next_ >= packets_.size()) return;
      i = next_++;
    }
    PacketTally tally = tallyPacket(files_, packets_[i], userName_, withTraffic_);
    bool awaited = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      results_[i] = std::move(tally);
      awaited = awaited_ == i;
    }
    if (awaited) ready_.notify_all();
  }
}

PacketTally ScanAhead::take(std::size_t i) {
  std::unique_lock<std::mutex> lock(mutex_);
  awaited_ = i;
  ready_.wait(lock, [&] { return results_[i].has_value() || stopping_; });
  awaited_ = kNoPacket;
  if (!results_[i].has_value()) return PacketTally{};
  PacketTally tally = std::move(*results_[i]);
  results_[i].reset();
  taken_ = i + 1;
  // The waiting workers are woken once half the window is free, not at each packet taken.
  const bool wake = roomWaiters_ > 0 && next_ <= taken_ + window_ / 2;
  lock.unlock();
  if (wake) room_.notify_all();
  return tally;
}

unsigned scanThreads(std::size_t packets) {
  return static_cast<unsigned>(threadsForWork(packets, kMostScanThreads));
}

void scanPackets(DosFileSystem& files, const std::vector<Text>& packets, const Text& userName, AreaTable& areas,
                 unsigned threads, const std::function<void(std::size_t)>& scanInOrder,
                 std::vector<history::PacketTraffic>* traffic) {
  std::size_t i = 0;
  if (threads > 1 && packets.size() > 1) {
    ScanAhead ahead(files, packets, userName, threads, traffic != nullptr);
    for (; ahead.workers() > 0 && i < packets.size(); ++i) {
      PacketTally tally = ahead.take(i);
      if (!tally.scanned || !mergeTally(areas, tally)) {
        scanInOrder(i);  // that packet alone: the workers go on meanwhile
      } else if (traffic != nullptr) {
        (*traffic)[i] = std::move(tally.traffic);
      }
    }
  }  // the workers are stopped here, before the scan in order goes on alone
  for (; i < packets.size(); ++i) scanInOrder(i);
}

}  // namespace pelna
