#include "unpack/schedule.h"

#include <algorithm>

#include "platform/stage_files.h"
#include "unpack/extraction.h"

namespace pelna::unpack {

Schedule::Schedule(std::size_t bundles, std::size_t window, std::uint64_t limit, std::size_t packets,
                   bool packetsKnown)
    : state_(bundles, State::pending), headOnly_(bundles, false), noSpaceTries_(bundles, 0), results_(bundles),
      window_(window), pending_(bundles), limit_(limit), packetLimit_(packets), packetsKnown_(packetsKnown),
      stopFd_(openWakeDescriptor()) {}

Schedule::~Schedule() {
  if (stopFd_ >= 0) closeDescriptor(stopFd_);
}

std::size_t Schedule::takeNow(std::size_t preferred) {
  const std::size_t head = head_;
  if (pending_ == 0 || stopped_) return kNone;
  const std::size_t end = std::min(state_.size(), head + window_);
  const auto mayTake = [&](std::size_t i) { return state_[i] == State::pending && (i == head || !headOnly_[i]); };
  std::size_t i = preferred >= head && preferred < end && mayTake(preferred) ? preferred : head;
  for (; i < end && !mayTake(i); ++i) {
  }
  if (i >= end) return kNone;
  state_[i] = State::reading;
  --pending_;
  return i;
}

std::size_t Schedule::take(std::size_t preferred) {
  std::unique_lock lock(mutex_);
  // Until every bundle is placed: one settled in its turn may have to be read again.
  for (;;) {
    if (stopped_ || head_ == state_.size()) return kNone;
    if (const std::size_t i = takeNow(preferred); i != kNone) return i;
    readers_.wait(lock);
  }
}

std::size_t Schedule::tryTake(std::size_t others) {
  std::lock_guard lock(mutex_);
  return pending_ > others ? takeNow() : kNone;
}

void Schedule::finish(std::size_t index, BundleResult result) {
  std::lock_guard lock(mutex_);
  // A full disk met while other bundles held stage files may have room for this one alone:
  // it is read again as the next to place, once nothing else holds any.
  if (result.noSpace && !stopped_ && noSpaceTries_[index] < kNoSpaceRetries) {
    ++noSpaceTries_[index];
    for (StagedPacket& p : result.packets) discardStage(p);
    used_ -= result.held;
    usedPackets_ -= result.heldPackets;
    readAgainAlone(index);
    return;
  }
  results_[index] = std::move(result);
  state_[index] = State::done;
  // The head waits for room: what this one holds goes back, and it is settled in its turn.
  if (headWaits_ && index != head_ && giveRoomBack(index)) bytes_.notify_all();
  if (index == head_) placer_.notify_one();
}

void Schedule::settle(std::size_t index, BundleResult result) {
  std::lock_guard lock(mutex_);
  if (state_[index] != State::pending) return;
  results_[index] = std::move(result);
  state_[index] = State::done;
  --pending_;
  if (index == head_) placer_.notify_one();
}

// The caller releases the bundle's bytes first, as nothing is subtracted here.
void Schedule::giveBack(std::size_t index) {
  std::lock_guard lock(mutex_);
  state_[index] = State::pending;
  headOnly_[index] = true;
  ++pending_;
  readers_.notify_all();
}

bool Schedule::grab(std::uint64_t n, std::size_t packets) {
  if (usedPackets_ + packets > packetLimit_) return false;
  std::uint64_t used = used_;
  while (used + n <= limit_) {
    if (used_.compare_exchange_weak(used, used + n)) {
      usedPackets_ += packets;
      return true;
    }
  }
  return false;
}

Grant Schedule::reserve(std::size_t index, std::uint64_t n, std::uint64_t held, std::size_t packets,
                        std::size_t heldPackets) {
  if (stopped_) return Grant::giveUp;
  if (measureAhead_ && index != head_) return Grant::measure;
  // Bytes alone are taken without the lock while reading ahead; packets, one at each
  // packet's start, under it.
  if (!measureAhead_ && packets == 0) {
    std::uint64_t used = used_;
    while (used + n <= limit_) {
      if (used_.compare_exchange_weak(used, used + n)) return Grant::granted;
    }
  }
  std::unique_lock lock(mutex_);
  if (stopped_) return Grant::giveUp;
  if (index != head_) return !measureAhead_ && grab(n, packets) ? Grant::granted : Grant::measure;
  for (;;) {
    if (stopped_) return Grant::giveUp;
    if (grab(n, packets)) return Grant::granted;
    // One look at the bytes, which readers ahead change without the lock; the packets
    // change only under it.
    const std::uint64_t used = used_;
    const bool packetsFit = usedPackets_ + packets <= packetLimit_;
    if (packetsFit && used + n <= limit_) continue;  // released since
    if (used - placedBytes_ - held == 0 && usedPackets_ - placedPackets_ - heldPackets == 0) {
      if (used + n > limit_) return Grant::refused;
      if (packetsKnown_) return Grant::tooManyPackets;
      bytes_.wait(lock);  // the packet bound is not known yet
      continue;
    }
    // Bundles read ahead hold what the head needs: the latest done ones give it back
    // first, and from now on bundles are read ahead measuring only, so that those still
    // being read give theirs back at their next reservation.
    measureAhead_ = true;
    bool freed = false;
    for (std::size_t i = state_.size(); i-- > head_ + 1 && !freed;) freed = giveRoomBack(i);
    if (freed) continue;  // looked at again: it may fit now, or be alone
    headWaits_ = true;
    bytes_.wait(lock);
    headWaits_ = false;
  }
}

void Schedule::readAgainAlone(std::size_t index) {
  results_[index] = {};
  state_[index] = State::pending;
  headOnly_[index] = true;
  ++pending_;
  measureAhead();
}

void Schedule::measureAhead() {
  measureAhead_ = true;
  for (std::size_t i = head_ + 1; i < state_.size(); ++i) giveRoomBack(i);
  readers_.notify_all();
  bytes_.notify_all();
}

bool Schedule::giveRoomBack(std::size_t i) {
  BundleResult& r = results_[i];
  if (state_[i] != State::done || (r.held == 0 && r.heldPackets == 0 && r.packets.empty())) return false;
  for (StagedPacket& p : r.packets) discardStage(p);
  r.packets.clear();
  used_ -= r.held;
  usedPackets_ -= r.heldPackets;
  r.held = 0;
  r.heldPackets = 0;
  r.measured = true;
  return true;
}

void Schedule::readAgainAsHead(std::size_t index) {
  giveRoomBack(index);
  results_[index] = {};
  state_[index] = State::pending;
  headOnly_[index] = true;
  ++pending_;
  readers_.notify_all();
}

Schedule::Turn Schedule::settleTurn(BundleResult& r) {
  const std::uint64_t room = limit_ - placedBytes_;
  const std::size_t packetRoom = packetLimit_ > placedPackets_ ? packetLimit_ - placedPackets_ : 0;
  const auto& steps = r.measure.steps;
  // The first time the bundle would have held more bytes or packets than there is room
  // for, a reading on its own would have been stopped there: refused for the bytes first,
  // else for the packets when it held none yet (a bundle placed in part is read again).
  const auto past = std::find_if(steps.begin(), steps.end(),
                                 [&](const auto& s) { return s.first > room || s.second > packetRoom; });
  if (past == steps.end()) return r.measured ? Turn::readAgain : Turn::asItIs;
  const bool bytes = past->first > room;
  const std::size_t before = past == steps.begin() ? 0 : std::prev(past)->second;
  if (!bytes && before > 0) return Turn::readAgain;
  for (StagedPacket& p : r.packets) discardStage(p);
  used_ -= r.held;
  usedPackets_ -= r.heldPackets;
  const auto at = static_cast<std::size_t>(past - steps.begin());
  const auto drops = static_cast<std::size_t>(
      std::count_if(r.measure.drops.begin(), r.measure.drops.end(), [&](std::size_t d) { return d <= at; }));
  BundleResult refused;
  for (std::size_t k = 0; k < drops && k < kDroppedLines && k < r.lines.size(); ++k) {
    refused.lines.push_back(std::move(r.lines[k]));
  }
  if (drops > kDroppedLines) {
    refused.lines.push_back(
        lineAbout(r.measure.bundle, "and " + std::to_string(drops - kDroppedLines) + " more entries dropped"));
  }
  std::string reason = bytes ? pastTheBound(limit_ >> 20) : packetReason_;
  if (reason.empty()) reason = "it would place more than the " + std::to_string(packetLimit_) + " packets one run may place";
  refused.lines.push_back(lineAbout(r.measure.bundle, "not unpacked: " + reason));
  refused.failed = true;
  r = std::move(refused);
  return Turn::refused;
}

void Schedule::release(std::uint64_t n, std::size_t packets) {
  if (n == 0 && packets == 0) return;
  used_ -= n;
  std::lock_guard lock(mutex_);
  usedPackets_ -= packets;
  bytes_.notify_all();
}

bool Schedule::othersHold(std::size_t index, std::uint64_t held) {
  std::lock_guard lock(mutex_);
  return index != head_ || used_ - placedBytes_ - held != 0;
}

void Schedule::knownPackets(std::size_t packets, std::string reason) {
  std::lock_guard lock(mutex_);
  packetLimit_ = std::max(packetLimit_, packets);
  packetReason_ = std::move(reason);
  packetsKnown_ = true;
  bytes_.notify_all();
}

std::string Schedule::packetReason() {
  std::lock_guard lock(mutex_);
  // As settleTurn says it.
  if (!packetReason_.empty()) return packetReason_;
  return "it would place more than the " + std::to_string(packetLimit_) + " packets one run may place";
}

BundleResult* Schedule::next(std::size_t& index) {
  std::unique_lock lock(mutex_);
  for (;;) {
    placer_.wait(lock, [&] { return stopped_ || head_ == state_.size() || state_[head_] == State::done; });
    index = head_;
    if (stopped_ || index == state_.size()) return nullptr;
    if (settleTurn(results_[index]) != Turn::readAgain) return &results_[index];
    readAgainAsHead(index);
  }
}

void Schedule::placed() {
  std::lock_guard lock(mutex_);
  placedBytes_ = placedBytes_ + results_[head_].held;
  placedPackets_ += results_[head_].heldPackets;
  results_[head_] = {};
  state_[head_] = State::placed;
  ++head_;
  // One more bundle fits the window; a bundle that waits to be read as the head may be
  // taken now too.
  if (head_ == state_.size() || (state_[head_] == State::pending && headOnly_[head_])) {
    readers_.notify_all();
  } else {
    readers_.notify_one();
  }
  if (measureAhead_) bytes_.notify_all();
}

void Schedule::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (stopFd_ >= 0) wakeDescriptor(stopFd_);
  readers_.notify_all();
  placer_.notify_all();
  bytes_.notify_all();
}

void Schedule::discardUnplaced() {
  std::lock_guard lock(mutex_);
  for (std::size_t i = head_; i < state_.size(); ++i) {
    for (StagedPacket& p : results_[i].packets) discardStage(p);
    used_ -= results_[i].held;
    usedPackets_ -= results_[i].heldPackets;
    results_[i] = {};
  }
}

}  // namespace pelna::unpack
