// libcrypto's own SHA-256 functions, not its provider interface: a digest through the
// providers costs a millisecond at its first use (the configuration read, the providers
// loaded), a key's whole budget; the functions compute the same digest with the same
// processor instructions and stay in OpenSSL 3.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "unpack/sha256.h"

#include <openssl/sha.h>

#include <new>

namespace pelna::unpack {

void Sha256::Free::operator()(SHA256state_st* context) const { delete context; }

Sha256::Sha256() : context_(new SHA256state_st) {
  if (SHA256_Init(context_.get()) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (SHA256_Update(context_.get(), bytes.data(), bytes.size()) != 1) throw std::bad_alloc();
}

std::string Sha256::hex() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (SHA256_Final(digest, context_.get()) != 1) throw std::bad_alloc();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * sizeof digest);
  for (unsigned char byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

}  // namespace pelna::unpack
