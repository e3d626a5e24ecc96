#include "scan/parallel_scan.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

#include "dos_io/file_slot.h"
#include "scan/walker.h"

namespace pelna {

namespace {

// A single-precision count is exact up to 2^24; counting one by one stops there.
constexpr double kExactCount = 16777216.0;

// Past eight threads the scan gains nothing more on a 15-core machine: the page cache's
// copying is the limit by then.
constexpr std::size_t kMostScanThreads = 8;

bool addsExactly(float count, long more) { return static_cast<double>(count) + static_cast<double>(more) <= kExactCount; }

}  // namespace

PacketTally tallyPacket(FileSystem& files, const Text& name, const Text& userName) {
  PacketTally tally;
  AreaTable table;
  try {
    FileSlot slot(files);
    slot.openForByteReading(name);
    walkPacket(slot, userName, table);
    slot.close();
  } catch (...) {
    // Not lost: the scan in order walks this packet again and meets the same failure.
    return tally;
  }
  if (table.areaCount >= AreaTable::kLastRow) return tally;
  for (int i = 0; i <= table.areaCount; ++i) {
    if (!addsExactly(table.rows[static_cast<std::size_t>(i)].received, 1)) return tally;
  }
  tally.netmail = static_cast<long>(table.rows[0].received);
  tally.netmailForUser = static_cast<long>(table.rows[0].forUser);
  for (int i = 1; i <= table.areaCount; ++i) {
    const AreaRow& row = table.rows[static_cast<std::size_t>(i)];
    tally.areas.push_back({row.name, static_cast<long>(row.received), static_cast<long>(row.forUser)});
  }
  tally.scanned = true;
  return tally;
}

bool mergeTally(AreaTable& areas, const PacketTally& tally) {
  AreaRow& netmail = areas.rows[0];
  if (!addsExactly(netmail.received, tally.netmail) || !addsExactly(netmail.forUser, tally.netmailForUser)) {
    return false;
  }
  int newAreas = 0;
  for (const PacketTally::Area& area : tally.areas) {
    const int row = areas.firstRowOf.find(area.name);
    if (row == 0) {
      ++newAreas;
    } else if (!addsExactly(areas.rows[static_cast<std::size_t>(row)].received, area.received)) {
      return false;
    }
  }
  if (areas.areaCount + newAreas >= AreaTable::kLastRow) return false;

  netmail.received += static_cast<float>(tally.netmail);
  netmail.forUser += static_cast<float>(tally.netmailForUser);
  for (const PacketTally::Area& area : tally.areas) {
    if (const int row = areas.firstRowOf.find(area.name)) {
      areas.rows[static_cast<std::size_t>(row)].received += static_cast<float>(area.received);
      areas.rows[static_cast<std::size_t>(row)].forUser += static_cast<float>(area.forUser);
      continue;
    }
    const int at = ++areas.areaCount;
    areas.rows[static_cast<std::size_t>(at)] =
        AreaRow{area.name, static_cast<float>(area.received), static_cast<float>(area.forUser)};
    areas.firstRowOf.add(at);
  }
  return true;
}

ScanAhead::ScanAhead(FileSystem& files, const std::vector<Text>& packets, const Text& userName, unsigned threads)
    : files_(files), packets_(packets), userName_(userName), window_(2 * static_cast<std::size_t>(threads)),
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
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void ScanAhead::work() {
  for (;;) {
    std::size_t i;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] { return stopping_ || next_ >= packets_.size() || next_ < taken_ + window_; });
      if (stopping_ || next_ >= packets_.size()) return;
      i = next_++;
    }
    PacketTally tally = tallyPacket(files_, packets_[i], userName_);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      results_[i] = std::move(tally);
    }
    ready_.notify_all();
  }
}

PacketTally ScanAhead::take(std::size_t i) {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [&] { return results_[i].has_value(); });
  PacketTally tally = std::move(*results_[i]);
  results_[i].reset();
  taken_ = i + 1;
  lock.unlock();
  room_.notify_all();
  return tally;
}

unsigned scanThreads(std::size_t packets) {
  // The cores this process may run on (taskset, cgroups' cpusets), else all there are.
  cpu_set_t allowed;
  unsigned cores = std::thread::hardware_concurrency();
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = static_cast<unsigned>(CPU_COUNT(&allowed));
  cores = std::max(1u, cores);
  return static_cast<unsigned>(std::min<std::size_t>({cores, kMostScanThreads, packets}));
}

void scanPackets(FileSystem& files, const std::vector<Text>& packets, const Text& userName, AreaTable& areas,
                 unsigned threads, const std::function<void(std::size_t)>& scanInOrder) {
  std::size_t i = 0;
  if (threads > 1 && packets.size() > 1) {
    ScanAhead ahead(files, packets, userName, threads);
    for (; ahead.workers() > 0 && i < packets.size(); ++i) {
      const PacketTally tally = ahead.take(i);
      if (!tally.scanned || !mergeTally(areas, tally)) break;
    }
  }  // the workers are stopped here, before any packet is scanned in order
  for (; i < packets.size(); ++i) scanInOrder(i);
}

}  // namespace pelna
