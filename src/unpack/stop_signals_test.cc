/*
 * Drives the watcher from a fake signal source, checking the number it reports, whether the
 * schedule stopped and that the source is let go on destruction.
 */
#include "unpack/stop_signals.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "testing/fake_stop_signals.h"

namespace pelna::unpack {
namespace {

TEST(StopOnSignals, TheFirstStopSignalStopsTheSchedule) {
  const struct {
    const char* what;
    std::vector<int> fired;
    int want;
  } rows[] = {
      {"no signal", {}, 0},
      {"SIGTERM", {SIGTERM}, SIGTERM},
      {"SIGHUP", {SIGHUP}, SIGHUP},
      {"the first of two", {SIGINT, SIGTERM}, SIGINT},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FakeStopSignals source;
    Schedule schedule(3, 64, 1 << 20);
    {
      // The inner scope destroys the watcher before the release is checked.
      StopOnSignals stop(schedule, source);
      EXPECT_TRUE(source.watching());
      for (int s : row.fired) source.fire(s);
      EXPECT_EQ(stop.signal(), row.want);
      EXPECT_EQ(schedule.stopped(), row.want != 0);
    }
    EXPECT_FALSE(source.watching()) << "the signals are given back when the run ends";
  }
}

TEST(StopOnSignals, ASignalAfterTheRunDoesNotTouchTheSchedule) {
  FakeStopSignals source;
  Schedule schedule(1, 64, 1 << 20);
  // The optional lets reset() destroy the watcher while source and schedule live on, so the late
  // signal still has a schedule to leave alone.
  std::optional<StopOnSignals> stop(std::in_place, schedule, source);
  stop.reset();
  source.fire(SIGTERM);
  EXPECT_FALSE(schedule.stopped());
}

}  // namespace
}  // namespace pelna::unpack
