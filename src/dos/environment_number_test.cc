#include "dos/environment_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace pelna {
namespace {

TEST(EnvironmentNumber, ReadsDigitsAloneUpToTheBound) {
  constexpr std::uint64_t kMost64 = std::numeric_limits<std::uint64_t>::max();
  const struct {
    const char* value;
    std::uint64_t most;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {nullptr, 100, 7},                    // unset: the fallback
      {"", 100, 7},                         // empty: the fallback
      {"0", 100, 0},                        // zero is a number, not "unset"
      {"000", 100, 0},
      {"42", 100, 42},
      {"0042", 100, 42},                    // leading zeros change nothing
      {"100", 100, 100},                    // the bound itself
      {"101", 100, std::nullopt},           // one past it
      {"-1", 100, std::nullopt},            // sign
      {"+1", 100, std::nullopt},
      {" 5", 100, std::nullopt},            // spaces
      {"5 ", 100, std::nullopt},
      {"5\r", 100, std::nullopt},
      {"7d", 100, std::nullopt},            // trailing junk
      {"1.5", 100, std::nullopt},
      {"0x10", 100, std::nullopt},
      {"18446744073709551615", kMost64, kMost64},
      {"18446744073709551616", kMost64, std::nullopt},  // overflow, not a wrap
      {"99999999999999999999999", kMost64, std::nullopt},
      {"9223372036854775807", 9223372036854775807ULL, 9223372036854775807ULL},
      {"9223372036854775808", 9223372036854775807ULL, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    EXPECT_EQ(environmentNumber(c.value, 7, c.most), c.want);
  }
}

}  // namespace
}  // namespace pelna
