/*
 * Exercises the reader's wrappers on real temporary files, pipes and socket pairs, along with
 * openUnnamedFile and refusesUnnamed from stage_files.h. Each test makes its own descriptors and
 * closes them through closeOwnDescriptor. The socket test depends on its order: it closes one end
 * at a time to see what the other then reports.
 */
#include "platform/reader_child_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/stage_files.h"

namespace pelna {
namespace {

TEST(ReaderChild, AFileIsRewoundAndAPipeSaysWhyNot) {
  char name[] = "/tmp/pelna-reader-child-test-XXXXXX";
  const int file = ::mkostemp(name, O_CLOEXEC);
  ASSERT_GE(file, 0);
  ::unlink(name);
  EXPECT_EQ(writeThroughInterruptions(file, "bytes", 5), 5);
  // The write left the offset at 5; without the rewind the read below would get 0 bytes.
  EXPECT_EQ(rewindDescriptor(file), "");
  char back[5];
  ASSERT_EQ(::read(file, back, sizeof back), 5);
  closeOwnDescriptor(file);
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  EXPECT_EQ(rewindDescriptor(p[0]), "Illegal seek");
  // A write that fails gives its errno value, negated.
  EXPECT_EQ(writeThroughInterruptions(p[0], "x", 1), -EBADF);
  closeOwnDescriptor(p[0]);
  closeOwnDescriptor(p[1]);
}

TEST(ReaderChild, AnUnnamedFileLeavesNoNameBehind) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pelna-reader-child-unnamed";
  std::filesystem::create_directories(dir);
  const std::filesystem::path was = std::filesystem::current_path();
  // openUnnamedFile takes no directory, so the test steps into an empty one, where a name left
  // behind would show.
  std::filesystem::current_path(dir);
  const int fd = openUnnamedFile();
  // errno is examined at once, before the change of directory back can overwrite it.
  const bool unsupported = fd < 0 && refusesUnnamed(errno);
  std::filesystem::current_path(was);
  if (fd < 0) {
    EXPECT_TRUE(unsupported) << "O_TMPFILE failed for another reason";
  } else {
    EXPECT_FALSE(unsupported);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(writeThroughInterruptions(fd, "packet", 6), 6);
    closeOwnDescriptor(fd);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

TEST(ReaderChild, BlocksGoWholeAndDatagramsComeOneAtATime) {
  int stream[2], dgram[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stream), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, dgram), 0);
  std::string a = "head", b(100000, 'b');
  iovec io[2] = {{a.data(), a.size()}, {b.data(), b.size()}};
  std::string got;
  // Reads while the main thread sends, so that a full socket buffer cannot stall the send for
  // good.
  std::thread reader([&] {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(stream[1], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(sendAllVectors(stream[0], io, 2));
  // Closing the sending end makes the reader's next read return 0, which ends its loop; without it
  // join would never return.
  closeOwnDescriptor(stream[0]);
  reader.join();
  EXPECT_EQ(got, a + b);
  char d[16];
  EXPECT_EQ(receiveDatagram(dgram[1], d, sizeof d, false), -1);  // nothing yet, and no wait
  ASSERT_EQ(::send(dgram[0], "12345", 5, 0), 5);
  ASSERT_EQ(::send(dgram[0], "67", 2, 0), 2);
  // The buffer has room for both datagrams, 5 + 2 of 16 bytes, yet each call returns just one.
  EXPECT_EQ(receiveDatagram(dgram[1], d, sizeof d, true), 5);
  EXPECT_EQ(receiveDatagram(dgram[1], d, sizeof d, false), 2);
  closeOwnDescriptor(dgram[0]);
  EXPECT_EQ(receiveDatagram(dgram[1], d, sizeof d, true), 0);  // the unpacker is gone
  // The other side gone, a send fails rather than raising SIGPIPE.
  iovec one{a.data(), a.size()};
  // stream[0] was closed above, so this end has no peer left.
  EXPECT_FALSE(sendAllVectors(stream[1], &one, 1));
  closeOwnDescriptor(stream[1]);
  closeOwnDescriptor(dgram[1]);
}

}  // namespace
}  // namespace pelna
