/*
 * Builds the number digit by digit, testing the bound before each multiplication.
 */
#include "dos/environment_number.h"

namespace pelna {

std::optional<std::uint64_t> environmentNumber(const char* value, std::uint64_t fallback, std::uint64_t most) {
  if (value == nullptr || *value == '\0') return fallback;
  std::uint64_t n = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    // With most 100 and n 10, digit 1 gives (100 - 1) / 10 = 9 and is refused; digit 0 gives 10
    // and passes.
    if (n > (most - digit) / 10) return std::nullopt;  // n * 10 + digit would pass most
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace pelna
