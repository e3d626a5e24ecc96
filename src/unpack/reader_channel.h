#pragma once
// The channel between the unpacker and a reader process: a request per bundle (its kind,
// the format, the bound in bytes and in MiB, the entry cap; the bundle's descriptor rides
// along), answered by frames (a kind, the payload's length, the payload), little-endian.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/little_endian.h"

namespace pelna::unpack {

/// The first argument of a reader process's program.
inline constexpr const char* kReaderArgument = "--reader-process";

/// The bytes of a request.
inline constexpr std::size_t kRequestBytes = 1 + 1 + 8 + 8 + 8;
/// The bytes of a frame's head: its kind and its payload's length.
inline constexpr std::size_t kFrameHead = 5;
/// The most bytes a frame carries.
inline constexpr std::size_t kMaxPayload = 256 * 1024;

/// Appends `v` as `n` little-endian bytes.
inline void putLe(std::string& s, std::uint64_t v, int n) { s += littleEndianBytes(v, n); }

/// The `n`-byte little-endian number at `p`.
inline std::uint64_t getLe(const char* p, int n) {
  return littleEndianAt(std::string_view(p, static_cast<std::size_t>(n)), 0, n);
}

/// The decimal number `s`, or 0 when it is not one (or passes 2^40).
inline unsigned long long parseCount(const std::string& s) {
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9' || v > (1ULL << 40)) return 0;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

}  // namespace pelna::unpack
