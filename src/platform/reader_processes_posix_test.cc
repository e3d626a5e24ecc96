/*
 * Exercises the reader process helpers against real sockets, pipes and child processes, with
 * /bin/sh standing in for the reader. Each test that opens sockets closes our ends itself, since
 * starting a reader closes only the reader's ends.
 */
#include "platform/reader_processes_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace pelna {
namespace {

TEST(ReaderProcesses, SocketsAreCloseOnExecAndTheCreditKeepsEachGrantApart) {
  ReaderSockets s;
  ASSERT_TRUE(openReaderSockets(s));
  for (int fd : {s.channel, s.credit, s.theirChannel, s.theirCredit}) {
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  }
  ASSERT_TRUE(sendWithoutWaiting(s.credit, "one"));
  ASSERT_TRUE(sendWithoutWaiting(s.credit, "two!"));
  char b[16];
  // Two grants are queued before the first receive, and the buffer could hold both; getting 3
  // bytes and then 4 shows that they were not merged.
  EXPECT_EQ(::recv(s.theirCredit, b, sizeof b, 0), 3);
  EXPECT_EQ(::recv(s.theirCredit, b, sizeof b, 0), 4);
  for (int fd : {s.channel, s.credit, s.theirChannel, s.theirCredit}) closeReaderDescriptor(fd);
}

TEST(ReaderProcesses, HowAReaderEndedIsTold) {
  const struct {
    const char* script;
    // The values read signaled, cpuLimit, number: {true, true, 24} is an end by signal 24, which
    // is SIGXCPU on common Linux platforms.
    ReaderEnd want;
  } cases[] = {
      {"exit 7", {false, false, 7}},
      {"kill -KILL $$", {true, false, 9}},
      {"kill -XCPU $$", {true, true, 24}},
      // It gets its channel as descriptor 0 and its credit socket as descriptor 3.
      {"[ -S /dev/fd/3 ] && [ -S /dev/stdin ] && exit 0; exit 1", {false, false, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ReaderSockets s;
    ASSERT_TRUE(openReaderSockets(s));
    const int pid = startReaderProcess({"/bin/sh", "-c", c.script}, s, 3);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(s.theirChannel, -1);
    EXPECT_EQ(s.theirCredit, -1);
    const ReaderEnd got = reapReaderProcess(pid);
    EXPECT_EQ(got.signaled, c.want.signaled);
    EXPECT_EQ(got.cpuLimit, c.want.cpuLimit);
    EXPECT_EQ(got.number, c.want.number);
    closeReaderDescriptor(s.channel);
    closeReaderDescriptor(s.credit);
  }
}

TEST(ReaderProcesses, AReaderThatCannotStartClosesItsEndsAndSaysWhy) {
  ReaderSockets s;
  ASSERT_TRUE(openReaderSockets(s));
  // The failed exec is reported by the start itself, not by a child that exits later, so there is
  // no process to reap here.
  EXPECT_EQ(startReaderProcess({"/nonexistent/pelna-unpack-reader"}, s, 3), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(s.theirChannel, -1);
  closeReaderDescriptor(s.channel);
  closeReaderDescriptor(s.credit);
}

TEST(ReaderProcesses, TheWaitFindsTheChannelOrTheStopAndEndsInTime) {
  ReaderSockets s;
  ASSERT_TRUE(openReaderSockets(s));
  int stop[2];
  ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
  ChannelWait w = waitOnChannel(s.channel, stop[0], 10);
  // Nothing has been written yet, so the 10 ms run out and a timeout shows as all fields clear.
  EXPECT_FALSE(w.channel || w.stop || w.error != 0);
  ASSERT_EQ(::write(s.theirChannel, "x", 1), 1);
  w = waitOnChannel(s.channel, stop[0], 1000);
  EXPECT_TRUE(w.channel);
  EXPECT_FALSE(w.stop);
  ASSERT_EQ(::write(stop[1], "x", 1), 1);
  w = waitOnChannel(s.channel, stop[0], 1000);
  // The channel's byte is still unread, so the channel is ready as well; only the stop is checked
  // here.
  EXPECT_TRUE(w.stop);
  // A reader gone ends the wait too.
  closeReaderDescriptor(s.theirChannel);
  char b;
  // Takes the pending byte out first, so that the next wait can be ended only by the closed peer
  // and not by leftover data.
  ASSERT_EQ(::read(s.channel, &b, 1), 1);
  EXPECT_TRUE(waitOnChannel(s.channel, -1, 1000).channel);
  EXPECT_EQ(descriptorsExhausted(s.channel), 0);
  for (int fd : {s.channel, s.credit, s.theirCredit, stop[0], stop[1]}) closeReaderDescriptor(fd);
}

TEST(ReaderProcesses, TheMachineAndTheClockAreTold) {
  EXPECT_GT(physicalMemoryBytes(), 0u);
  EXPECT_GE(clockTicksPerSecond(), 1u);
  // No process has a negative id, so the stat file cannot be opened and the answer is 0.
  EXPECT_EQ(readerCpuTicks(-5), 0u);
}

}  // namespace
}  // namespace pelna
