#pragma once
// Buffers for bytes read and written: sized without being zeroed, so that a page of a large
// buffer costs a fault only once something is written into it.

#include <memory>
#include <vector>

namespace pelna::unpack {

/// An allocator whose elements made without a value are left as they are.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

/// A byte buffer whose new bytes are not zeroed.
using ByteBuffer = std::vector<char, UninitializedAllocator<char>>;

}  // namespace pelna::unpack
