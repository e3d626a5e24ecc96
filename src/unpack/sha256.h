#pragma once
// SHA-256 (FIPS 180-4), for keys that name a file by its bytes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelna::unpack {

/// A running SHA-256 digest.
class Sha256 {
 public:
  Sha256();
  /// Adds bytes to the message.
  void update(std::string_view bytes);
  /// The digest of everything added, in 64 lower-case hex digits; ends the digest.
  std::string hex();

 private:
  void block(const unsigned char* p);

  std::array<std::uint32_t, 8> h_;
  std::array<unsigned char, 64> pending_{};
  std::size_t pendingBytes_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace pelna::unpack
