#pragma once
// Binary fields in little-endian order (the byte order of FidoNet packets, stored messages
// and every archive format), read and written a byte at a time, never by casting a struct.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelna {

/// The unsigned number held by the `n` bytes (1 to 8) of `bytes` at `at`, lowest first.
inline std::uint64_t littleEndianAt(std::string_view bytes, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

/// The `n` lowest bytes (1 to 8) of `v`, lowest first.
inline std::string littleEndianBytes(std::uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

}  // namespace pelna
