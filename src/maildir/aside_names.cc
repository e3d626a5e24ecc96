/*
 * Builds the names tried for a damaged packet, and converts numbers to numbered names and back, so
 * that 42 gives bad00042.bad and reads back as 42.
 */
#include "maildir/aside_names.h"

#include <algorithm>

namespace pelna::maildir {

std::vector<std::string> asideNames(std::string_view name) {
  std::string base(name);
  if (const auto dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
  std::vector<std::string> names{base + ".bad"};
  for (char digit = '0'; digit <= '9'; ++digit) names.push_back(base + ".ba" + digit);
  return names;
}

std::string numberedAsideName(long n) {
  std::string digits = std::to_string(n);
  // The min keeps the unsigned subtraction from wrapping when there are more than five digits.
  return "bad" + std::string(5 - std::min<std::size_t>(5, digits.size()), '0') + digits + ".bad";
}

long numberOfAsideName(std::string_view name) {
  if (name.size() != 12) return -1;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  long n = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = lower(name[i]);
    if (i >= 3 && i < 8) {
      // The five digit places are checked here, since the pattern's question marks match nothing
      // themselves.
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    } else if (c != "bad?????.bad"[i]) {
      return -1;
    }
  }
  return n;
}

}  // namespace pelna::maildir
