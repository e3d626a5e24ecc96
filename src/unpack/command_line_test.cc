/*
 * Checks parseLimit against a table of accepted and refused texts, including both sides of its
 * upper bound: 1099511627776 is 2^40 and passes, one more is refused.
 */
#include "unpack/command_line.h"

#include <gtest/gtest.h>

namespace pelna::unpack {
namespace {

TEST(UnpackCommandLine, TheWriteLimitIsAWholeNumberOfMiB) {
  const struct {
    const char* text;
    bool ok;
    unsigned long long want;
  } rows[] = {
      {nullptr, true, 1024},
      {"", true, 1024},
      {"0", true, 0},
      {"64", true, 64},
      {"1099511627776", true, 1ULL << 40},
      {"1099511627777", false, 1024},
      {"99999999999999999999999", false, 1024},
      {"-1", false, 1024},
      {"1.5", false, 1024},
      {"64M", false, 1024},
      {" 64", false, 1024},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text == nullptr ? "(unset)" : row.text);
    // No row expects 7, so a path through parseLimit that left mib unset would show up.
    unsigned long long mib = 7;
    EXPECT_EQ(parseLimit(row.text, mib), row.ok);
    EXPECT_EQ(mib, row.want);
  }
}

}  // namespace
}  // namespace pelna::unpack
