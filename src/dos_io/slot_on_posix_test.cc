// The file slot and the command rule over the real Linux layer.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "dos_io/command.h"
#include "dos_io/file_slot.h"
#include "platform/platform_posix.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

// The real file layer, run in a temporary directory that is the current one.
struct PosixFilesTest : ::testing::Test {
  testing::TempDir dir;
  testing::CurrentDirectory here{dir.path()};
  PosixFileSystem files;
  FileSlot slot{files};
  void TearDown() override { slot.abandon(); }
};

TEST_F(PosixFilesTest, NamesIgnoreCaseAndNewFilesAreLowerCase) {
  dir.write("Mail/Foo.Pkt", "packet");
  slot.openForReading("MAIL\\FOO.PKT");
  EXPECT_EQ(slot.readBytes(6), "packet");
  slot.close();
  slot.openForOutput("mail/13.MSG");
  slot.writeText("x");
  slot.close();
  EXPECT_TRUE(dir.exists("Mail/13.msg"));
  dir.write("Mail/13.MSG", "old");
  slot.openForOutput("mail/13.msg");
  slot.writeText("new");
  slot.close();
  EXPECT_EQ(dir.read("Mail/13.msg"), "new");
  EXPECT_EQ(dir.read("Mail/13.MSG"), "old");
}

TEST_F(PosixFilesTest, NewOutputNeverOpensAFileAlreadyThere) {
  dir.write("Mail/13.MSG", "old");
  ASSERT_EQ(::symlink(dir.at("elsewhere").c_str(), dir.at("Mail/14.msg").c_str()), 0);
  EXPECT_FALSE(slot.openForNewOutput("mail/13.msg"));
  EXPECT_FALSE(slot.openForNewOutput("mail/14.msg"));
  EXPECT_FALSE(slot.isOpen());
  EXPECT_TRUE(slot.openForNewOutput("mail/15.MSG"));
  slot.writeText("new");
  slot.close();
  EXPECT_EQ(dir.read("Mail/13.MSG"), "old");
  EXPECT_FALSE(dir.exists("elsewhere"));
  EXPECT_EQ(dir.read("Mail/15.msg"), "new");
}

TEST_F(PosixFilesTest, OpenFailures) {
  EXPECT_FAILURE(slot.openForReading("PELNA.CFG"), 53);
  EXPECT_FAILURE(slot.openForReading("nodir/PELNA.CFG"), 76);
  EXPECT_FAILURE(slot.openForOutput("nodir/1.MSG"), 76);
  dir.write("plain", "");
  EXPECT_FAILURE(slot.openForOutput("plain/1.MSG"), 76);
  dir.mkdir("sub.pkt");
  EXPECT_FAILURE(slot.openForByteAccess("SUB.PKT"), 75);
  EXPECT_FAILURE(slot.openForReading("SUB.PKT"), 75);
  EXPECT_FAILURE(slot.openForOutput("SUB.PKT"), 75);
  if (::geteuid() != 0) {
    dir.write("locked.cfg", "x");
    ::chmod(dir.at("locked.cfg").c_str(), 0);
    EXPECT_FAILURE(slot.openForReading("LOCKED.CFG"), 75);
  }
}

TEST_F(PosixFilesTest, ByteAccessCreatesAMissingFile) {
  slot.openForByteAccess("GONE.PKT");
  EXPECT_EQ(slot.fileLength(), 0);
  EXPECT_EQ(slot.readBytes(5), "");
  slot.close();
  EXPECT_TRUE(dir.exists("gone.pkt"));
}

TEST_F(PosixFilesTest, DiskFullOnClose) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(::symlink("/dev/full", dir.at("full.msg").c_str()), 0);
  slot.openForOutput("FULL.MSG");
  slot.writeText("report");
  EXPECT_FAILURE(slot.close(), 61);
  EXPECT_FALSE(slot.isOpen());
}

TEST_F(PosixFilesTest, DeleteFileWithWildcards) {
  dir.write("a.pkt", "");
  dir.write("B.PKT", "");
  dir.write("long-name.pkt", "");
  dir.mkdir("d.pkt");
  dir.write("keep.msg", "");
  slot.deleteFile("*.PKT");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"d.pkt", "keep.msg", "long-name.pkt"}));
  EXPECT_FAILURE(slot.deleteFile("*.PKT"), 53);
  slot.openForReading("KEEP.MSG");
  EXPECT_FAILURE(slot.deleteFile("keep.msg"), 55);
}

TEST_F(PosixFilesTest, MatchesAreSortedByShortName) {
  dir.write("zz.pkt", "");
  dir.write("A.PKT", "");
  dir.write("ab.pkt", "");
  EXPECT_EQ(findMatches("*.PKT"), (std::vector<std::string>{"A.PKT", "ab.pkt", "zz.pkt"}));
  EXPECT_FAILURE(findMatches("missing/*.MSG"), 76);
}

TEST_F(PosixFilesTest, CommandRunnerStartsComspecWithSlashC) {
  dir.write("record.sh", "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > args.txt\n");
  ::chmod(dir.at("record.sh").c_str(), 0755);
  PosixConsole console;
  PosixCommandRunner runner(console);
  ::setenv("COMSPEC", dir.at("record.sh").c_str(), 1);
  runCommand(runner, "unzip inbound/*.* >NUL");
  EXPECT_EQ(dir.read("args.txt"), "/C|unzip inbound/*.* >NUL");
  ::unlink(dir.at("args.txt").c_str());
  EXPECT_FAILURE(runCommand(runner, std::string(125, 'x')), 5);
  EXPECT_FALSE(dir.exists("args.txt"));
  ::setenv("COMSPEC", dir.at("no-such-interpreter").c_str(), 1);
  EXPECT_FAILURE(runCommand(runner, "DIR"), 5);
  ::unsetenv("COMSPEC");
}

}  // namespace
}  // namespace pelna
