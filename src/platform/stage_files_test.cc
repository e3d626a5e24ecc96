#include "platform/stage_files.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::CurrentDirectory;
using testing::TempDir;

// An unnamed file has no name until it is linked, on the directory's own file system, and
// is linked under one name only once: a name taken is refused, not replaced.
TEST(StageFiles, AnUnnamedFileIsLinkedOnceUnderItsName) {
  TempDir dir;
  CurrentDirectory here(dir.path());
  const int fd = openUnnamedFile();
  if (fd < 0) GTEST_SKIP() << "no O_TMPFILE in the temporary directory";
  ASSERT_EQ(writeSome(fd, "PKT", 3), 3);
  const std::optional<HandedFacts> facts = handedFacts(fd);
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->regular);
  EXPECT_EQ(facts->links, 0u);
  EXPECT_EQ(facts->size, 3);
  EXPECT_EQ(currentDirectoryDevice(), facts->device);
  EXPECT_TRUE(dir.list().empty());

  ASSERT_TRUE(procDescriptorsSeen());
  const int byDescriptor = linkByDescriptor(fd, "A.PKT");
  const int error = errno;
  if (byDescriptor != 0) {
    // Without CAP_DAC_READ_SEARCH.
    EXPECT_TRUE(error == EPERM || error == ENOENT) << error;
    ASSERT_EQ(linkThroughProc(fd, "A.PKT"), 0);
  }
  EXPECT_EQ(dir.read("A.PKT"), "PKT");
  EXPECT_EQ(handedFacts(std::string("A.PKT"))->inode, facts->inode);
  dir.write("B.PKT", "other");
  EXPECT_EQ(linkThroughProc(fd, "B.PKT"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(dir.read("B.PKT"), "other");
  EXPECT_EQ(closeDescriptor(fd), 0);
}

// A named stage file is made only where no entry is: never over a file, never through a
// link to one elsewhere.
TEST(StageFiles, ANamedFileIsMadeOnlyWhereNoEntryIs) {
  TempDir dir;
  CurrentDirectory here(dir.path());
  dir.write("taken", "kept");
  dir.write("target", "kept");
  ASSERT_EQ(::symlink("target", "link"), 0);
  for (const std::string name : {"taken", "link"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(createExclusiveFile(name), -1);
    EXPECT_EQ(errno, EEXIST);
  }
  EXPECT_EQ(dir.read("taken"), "kept");
  EXPECT_EQ(dir.read("target"), "kept");
  EXPECT_FALSE(handedFacts(std::string("link"))->regular);

  const int fd = createExclusiveFile("stage");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(handedFacts(fd)->links, 1u);
  EXPECT_EQ(closeDescriptor(fd), 0);
  EXPECT_EQ(removeNamedFile("stage"), 0);
  EXPECT_FALSE(dir.exists("stage"));
  EXPECT_FALSE(handedFacts(std::string("stage")));
}

// The wake descriptor polls readable once woken, and stays so.
TEST(StageFiles, AWakeDescriptorPollsReadableOnceWoken) {
  const int fd = openWakeDescriptor();
  ASSERT_GE(fd, 0);
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  wakeDescriptor(fd);
  wakeDescriptor(fd);
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_EQ(closeDescriptor(fd), 0);
}

}  // namespace
}  // namespace pelna
