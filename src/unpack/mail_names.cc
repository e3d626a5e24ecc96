/*
 * Makes names printable for messages; a long one is cut first, so only its first 80 bytes are
 * converted.
 */
#include "unpack/mail_names.h"

#include "dos/cp437.h"

namespace pelna::unpack {

std::string shown(std::string_view name) {
  if (name.size() <= kShownBytes) return plainAscii(name);
  return plainAscii(name.substr(0, kShownBytes)) + std::string(kCutMark);
}

std::string shownPath(std::string_view path) { return plainAscii(path); }

}  // namespace pelna::unpack
