/*
 * Makes names printable byte by byte, so a two-byte UTF-8 letter becomes two marks.
 */
#include "unpack/mail_names.h"

namespace pelna::unpack {

std::string shown(std::string_view name) {
  // Settled before `name` is shortened below, as its size no longer tells afterwards.
  const bool cut = name.size() > kShownBytes;
  if (cut) name = name.substr(0, kShownBytes);
  std::string s;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    s.push_back(u >= 32 && u < 127 ? c : '?');
  }
  if (cut) s += kCutMark;
  return s;
}

std::string shownPath(std::string_view path) {
  std::string s;
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    s.push_back(u >= 32 && u < 127 ? c : '?');
  }
  return s;
}

}  // namespace pelna::unpack
