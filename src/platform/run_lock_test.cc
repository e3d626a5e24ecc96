/*
 * Checks how the text of the wait setting becomes a duration.
 */
#include "platform/run_lock.h"

#include <gtest/gtest.h>

namespace pelna {
namespace {

TEST(RunLock, WaitSetting) {
  using std::chrono::seconds;
  // An unset setting (nullptr) means ten minutes. Digits count as seconds up to 999999999; one
  // more is refused, as are a sign, a leading space and a unit.
  const struct {
    const char* setting;
    std::optional<std::chrono::milliseconds> want;
  } cases[] = {
      {nullptr, std::chrono::minutes(10)}, {"", std::chrono::minutes(10)}, {"0", seconds(0)},
      {"30", seconds(30)},                 {"999999999", seconds(999999999)}, {"1000000000", std::nullopt},
      {"-1", std::nullopt},                {" 30", std::nullopt},           {"30s", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
    EXPECT_EQ(runLockWait(c.setting), c.want);
  }
}

}  // namespace
}  // namespace pelna
