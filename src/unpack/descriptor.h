#pragma once
// A file descriptor owned by one holder at a time, closed with it.

#include <utility>

#include "platform/stage_files.h"

namespace pelna::unpack {

/// Owns the descriptor it is given (-1 for none) and closes it when it ends.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) closeDescriptor(fd_);
  }
  Descriptor(Descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  /// The descriptor, still owned here.
  int get() const { return fd_; }
  /// The descriptor, no longer owned here.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

}  // namespace pelna::unpack
