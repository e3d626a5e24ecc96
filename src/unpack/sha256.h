#pragma once
// SHA-256 (FIPS 180-4), for keys that name a file by its bytes: nettle's, which uses the
// processor's SHA instructions where it has them, and which libarchive loads already.

#include <memory>
#include <string>
#include <string_view>

struct sha256_ctx;

namespace pelna::unpack {

/// A running SHA-256 digest.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  /// Adds bytes to the message.
  void update(std::string_view bytes);
  /// The digest of everything added, in 64 lower-case hex digits; ends the digest.
  std::string hex();

 private:
  std::unique_ptr<sha256_ctx> context_;
};

}  // namespace pelna::unpack
