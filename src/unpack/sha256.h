#pragma once
// SHA-256 (FIPS 180-4), for keys that name a file by its bytes: libcrypto's, which uses the
// processor's SHA instructions where it has them.

#include <memory>
#include <string>
#include <string_view>

struct SHA256state_st;

namespace pelna::unpack {

/// A running SHA-256 digest; throws std::bad_alloc when libcrypto cannot start one.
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
  struct Free {
    void operator()(SHA256state_st* context) const;
  };
  std::unique_ptr<SHA256state_st, Free> context_;
};

}  // namespace pelna::unpack
