/*
 * Feeds bytes to a nettle SHA-256 context held on the heap and writes the final digest out as
 * text.
 */
#include "unpack/sha256.h"

#include <nettle/sha2.h>

namespace pelna::unpack {

Sha256::Sha256() : context_(std::make_unique<sha256_ctx>()) { sha256_init(context_.get()); }

// Defined here because deleting the context needs the complete `sha256_ctx`, which the header only
// declares.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  sha256_update(context_.get(), bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

std::string Sha256::hex() {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(context_.get(), sizeof digest, digest);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * sizeof digest);
  for (std::uint8_t byte : digest) {
    // High half first: 0xe3 becomes "e3".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace pelna::unpack
