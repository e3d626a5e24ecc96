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
    unsigned long long mib = 7;
    EXPECT_EQ(parseLimit(row.text, mib), row.ok);
    EXPECT_EQ(mib, row.want);
  }
}

TEST(UnpackCommandLine, TheDaysASetAsideBundleKeepsItsKeyAreAWholeNumber) {
  const struct {
    const char* text;
    bool ok;
    std::uint64_t want;
  } rows[] = {
      {nullptr, true, 30}, {"", true, 30},      {"0", true, 0},        {"365", true, 365},
      {"1000000", true, 1000000}, {"1000001", false, 30}, {"-1", false, 30}, {"7d", false, 30},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text == nullptr ? "(unset)" : row.text);
    std::uint64_t days = 7;
    EXPECT_EQ(parseKeepDays(row.text, days), row.ok);
    EXPECT_EQ(days, row.want);
  }
}

}  // namespace
}  // namespace pelna::unpack
