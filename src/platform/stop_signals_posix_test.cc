/*
 * Sends real signals to the test process and looks at the handlers in place before and after a
 * release. Each source is released before its test ends, by call or by destructor.
 */
#include "platform/stop_signals_posix.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace pelna {
namespace {

// The handler in place for `s` now.
void (*handlerOf(int s))(int) {
  struct sigaction now {};
  ::sigaction(s, nullptr, &now);
  return now.sa_handler;
}

TEST(PosixStopSignals, ASignalToTheProcessReachesTheWatcherOnce) {
  const struct {
    int signal;
  } rows[] = {{SIGTERM}, {SIGINT}, {SIGHUP}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.signal);
    std::promise<int> got;
    int calls = 0;
    PosixStopSignals source;
    source.watch([&](int s) {
      // A second set_value would throw on the watcher thread, so further calls are only counted.
      if (calls++ == 0) got.set_value(s);
    });
    ASSERT_EQ(::kill(::getpid(), row.signal), 0);
    auto future = got.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), row.signal);
    source.release();
    // Read after release has joined the watcher, so the count is final.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(handlerOf(row.signal), SIG_DFL) << "given back to its default";
  }
}

TEST(PosixStopSignals, AnIgnoredSignalStaysIgnored) {
  void (*before)(int) = ::signal(SIGHUP, SIG_IGN);
  {
    PosixStopSignals source;
    source.watch([](int) {});
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN) << "as nohup left it";
    EXPECT_NE(handlerOf(SIGTERM), SIG_DFL);
  }
  // The ignored signal never entered caught_, so the destructor's release left it alone.
  EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
  EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
  ::signal(SIGHUP, before);
}

}  // namespace
}  // namespace pelna
