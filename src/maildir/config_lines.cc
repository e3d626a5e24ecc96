/*
 * Serves configuration bytes held in memory from the front of a view that shrinks as it is read.
 */
#include "maildir/config_lines.h"

#include <algorithm>

namespace pelna::maildir {

Text ConfigBytes::readBytes(std::size_t n) {
  // Near the end fewer than n bytes come back.
  const std::size_t taken = std::min(n, rest_.size());
  Text bytes(rest_.substr(0, taken));
  rest_.remove_prefix(taken);
  return bytes;
}

bool ConfigBytes::skipIfNext(char c) {
  if (rest_.empty() || rest_[0] != c) return false;
  rest_.remove_prefix(1);
  return true;
}

}  // namespace pelna::maildir
