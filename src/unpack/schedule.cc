#include "unpack/schedule.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace pelna::unpack {

Schedule::Schedule(std::size_t bundles, std::size_t window, std::uint64_t limit)
    : state_(bundles, State::pending), headOnly_(bundles, false), results_(bundles), window_(window),
      pending_(bundles), limit_(limit), stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Schedule::~Schedule() {
  if (stopFd_ >= 0) ::close(stopFd_);
}

std::size_t Schedule::takeNow(std::size_t preferred) {
  const std::size_t head = head_;
  if (pending_ == 0 || stopped_) return kNone;
  const std::size_t end = oneByOne_ ? head + 1 : std::min(state_.size(), head + window_);
  const auto mayTake = [&](std::size_t i) { return state_[i] == State::pending && (i == head || !headOnly_[i]); };
  std::size_t i = preferred >= head && preferred < end && mayTake(preferred) ? preferred : head;
  for (; i < end && !mayTake(i); ++i) {
  }
  if (i >= end) return kNone;
  state_[i] = State::reading;
  if (--pending_ == 0) readers_.notify_all();  // the others have nothing left to take
  return i;
}

std::size_t Schedule::take(std::size_t preferred) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (pending_ == 0 || stopped_) return kNone;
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
  results_[index] = std::move(result);
  state_[index] = State::done;
  if (oneByOne_ && index != head_) discardLater();
  if (index == head_) placer_.notify_one();
}

void Schedule::giveBack(std::size_t index) {
  std::lock_guard lock(mutex_);
  state_[index] = State::pending;
  headOnly_[index] = true;
  ++pending_;
  readers_.notify_all();
}

Grant Schedule::reserve(std::size_t index, std::uint64_t n, std::uint64_t held) {
  if (stopped_) return Grant::giveUp;
  if (!oneByOne_) {
    std::uint64_t used = used_;
    while (used + n <= limit_) {
      if (used_.compare_exchange_weak(used, used + n)) return Grant::granted;
    }
  }
  std::unique_lock lock(mutex_);
  if (index != head_) return Grant::giveUp;
  for (;;) {
    if (stopped_) return Grant::giveUp;
    std::uint64_t used = used_;
    if (used + n <= limit_ && used_.compare_exchange_strong(used, used + n)) return Grant::granted;
    if (used + n <= limit_) continue;
    if (used - placedBytes_ - held == 0) return Grant::refused;
    if (!oneByOne_) {
      oneByOne_ = true;
      discardLater();
      continue;
    }
    bytes_.wait(lock);
  }
}

void Schedule::discardLater() {
  for (std::size_t i = head_ + 1; i < state_.size(); ++i) {
    if (state_[i] != State::done) continue;
    for (StagedPacket& p : results_[i].packets) discardStage(p);
    used_ -= results_[i].held;
    results_[i] = {};
    state_[i] = State::pending;
    headOnly_[i] = true;
    ++pending_;
  }
  readers_.notify_all();
  bytes_.notify_all();
}

void Schedule::release(std::uint64_t n) {
  if (n == 0) return;
  used_ -= n;
  std::lock_guard lock(mutex_);
  bytes_.notify_all();
}

BundleResult* Schedule::next(std::size_t& index) {
  std::unique_lock lock(mutex_);
  placer_.wait(lock, [&] { return stopped_ || head_ == state_.size() || state_[head_] == State::done; });
  index = head_;
  return stopped_ || index == state_.size() ? nullptr : &results_[index];
}

void Schedule::placed() {
  std::lock_guard lock(mutex_);
  placedBytes_ += results_[head_].held;
  results_[head_] = {};
  state_[head_] = State::placed;
  ++head_;
  // One more bundle fits the window; a bundle that waits to be read as the head may be
  // taken now too.
  if (head_ < state_.size() && state_[head_] == State::pending && headOnly_[head_]) {
    readers_.notify_all();
  } else {
    readers_.notify_one();
  }
  if (oneByOne_) bytes_.notify_all();
}

void Schedule::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (stopFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
  }
  readers_.notify_all();
  placer_.notify_all();
  bytes_.notify_all();
}

void Schedule::discardUnplaced() {
  std::lock_guard lock(mutex_);
  for (std::size_t i = head_; i < state_.size(); ++i) {
    for (StagedPacket& p : results_[i].packets) discardStage(p);
    used_ -= results_[i].held;
    results_[i] = {};
  }
}

}  // namespace pelna::unpack
