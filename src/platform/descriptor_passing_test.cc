/*
 * Sends real descriptors through a socket pair inside one process and looks at what arrives. The
 * tests cover the identity of the file received, the cutting of descriptors past the room given,
 * and a peer that has closed. Leaks are found by comparing the number of entries in /proc/self/fd
 * before and after.
 */
#include "platform/descriptor_passing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pelna {
namespace {

// Both ends of a stream socket, closed at the end of the test.
struct Pair {
  // An end of -1 is skipped by the destructor, so a test that closes an end itself must set it to
  // -1.
  int ends[2] = {-1, -1};
  Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
  ~Pair() {
    for (int fd : ends) {
      if (fd >= 0) ::close(fd);
    }
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;
};

// How many descriptors this process holds.
std::size_t openDescriptors() {
  // The iterator's own descriptor is counted too; it adds the same to each count, so differences
  // between two counts hold.
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(DescriptorPassing, ADescriptorSentIsTheSameFileReceived) {
  Pair p;
  char name[] = "/tmp/pelna-passing-test-XXXXXX";
  const int file = ::mkostemp(name, O_CLOEXEC);
  ASSERT_GE(file, 0);
  ::unlink(name);
  // The sender's copy is closed before anything is received: the message on its way keeps the
  // unlinked file alive.
  ASSERT_TRUE(sendWithDescriptors(p.ends[0], "head", {&file, 1}));
  ::close(file);
  char into[16];
  std::vector<int> got;
  const Receipt r = receiveWithDescriptors(p.ends[1], into, sizeof into, 1, got);
  ASSERT_EQ(r.bytes, 4);
  EXPECT_EQ(std::string(into, 4), "head");
  EXPECT_FALSE(r.descriptorsCut);
  ASSERT_EQ(got.size(), 1u);
  // Close-on-exec does not travel with a descriptor; the receiving call sets it anew.
  EXPECT_NE(::fcntl(got[0], F_GETFD) & FD_CLOEXEC, 0);
  // What the other side writes, the receiver reads: one file.
  ASSERT_EQ(::write(got[0], "bytes", 5), 5);
  char back[5];
  ASSERT_EQ(::pread(got[0], back, sizeof back, 0), 5);
  EXPECT_EQ(std::string(back, 5), "bytes");
  ::close(got[0]);
}

TEST(DescriptorPassing, DescriptorsPastTheRoomGivenAreCutAndClosed) {
  const struct {
    std::size_t sent, most, want;
    bool cut;
  } rows[] = {
      {0, 1, 0, false}, {1, 1, 1, false}, {2, 1, 1, true},  // two fit where one was asked for: one taken
      {3, 1, 1, true},  {8, 8, 8, false}, {8, 2, 2, true},  {3, 8, 3, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.sent) + " sent, room for " + std::to_string(row.most));
    Pair p;
    // Counted after the pair is open and before the files are, so that only received descriptors
    // can make a difference at the end.
    const std::size_t before = openDescriptors();
    std::vector<int> sent;
    for (std::size_t i = 0; i < row.sent; ++i) sent.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(sendWithDescriptors(p.ends[0], "x", sent));
    for (int fd : sent) ::close(fd);
    char into[4];
    std::vector<int> got;
    const Receipt r = receiveWithDescriptors(p.ends[1], into, sizeof into, row.most, got);
    EXPECT_EQ(r.bytes, 1);
    EXPECT_EQ(got.size(), row.want);
    // For 3 sent and room for 1, the kernel itself drops what does not fit; for 2 sent, the
    // padding lets both in and the receiver closes the second. Both must be reported as cut.
    EXPECT_EQ(r.descriptorsCut, row.cut);
    EXPECT_EQ(openDescriptors(), before + got.size()) << "a descriptor not handed to the caller was left open";
    for (int fd : got) ::close(fd);
  }
}

TEST(DescriptorPassing, TheSocketsEndIsSaidAndASendToNoOneFails) {
  Pair p;
  ::close(p.ends[0]);
  p.ends[0] = -1;
  char into[4];
  std::vector<int> got;
  EXPECT_EQ(receiveWithDescriptors(p.ends[1], into, sizeof into, 1, got).bytes, 0);
  EXPECT_TRUE(got.empty());
  // No SIGPIPE: the test goes on.
  const int fd = 0;
  // The peer is gone, so the send fails with EPIPE and MSG_NOSIGNAL keeps the signal away.
  EXPECT_FALSE(sendWithDescriptors(p.ends[1], "x", {&fd, 1}));
}

}  // namespace
}  // namespace pelna
