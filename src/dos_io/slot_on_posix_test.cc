// The file slot and the command rule over the real Linux layer, where only it can show them:
// directories spelt on disk, links, permissions and COMSPEC. The cases both file systems
// share are in file_slot_test.cc.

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

TEST_F(PosixFilesTest, NewFilesGoIntoTheDirectoryAsItIsSpelt) {
  dir.mkdir("Mail");
  slot.openForOutput("mail/13.MSG");
  slot.writeText("x");
  slot.close();
  EXPECT_EQ(dir.list("Mail"), std::vector<std::string>{"13.msg"});
  EXPECT_FALSE(dir.exists("mail"));
}

// Names looked up ignoring case come from one listing of the directory, which must still
// answer for files made, removed or spelt anew since it was read.
TEST_F(PosixFilesTest, TheDirectoryListingFollowsWhatChangesInIt) {
  auto read = [&](const std::string& name) {
    std::string identity;
    const auto file = files.open(name, OpenMode::read, identity);
    char bytes[16];
    return std::string(bytes, file->readAt(0, bytes, sizeof bytes));
  };
  const struct {
    const char* step;
    std::vector<std::pair<std::string, std::string>> write;  // name, bytes; "" bytes removes it
    std::string lookUp, want;                                  // want "" : not there
  } steps[] = {
      {"first lookup reads the listing", {{"a.pkt", "1"}, {"b.pkt", "2"}}, "A.PKT", "1"},
      {"a file made after the listing", {{"c.pkt", "3"}}, "C.PKT", "3"},
      {"the listed spelling gone, another one there", {{"a.pkt", ""}, {"A.Pkt", "4"}}, "A.PKT", "4"},
      {"a file removed", {{"b.pkt", ""}}, "B.PKT", ""},
      {"a name never there", {}, "D.PKT", ""},
      {"one made under it later", {{"d.PKT", "5"}}, "D.PKT", "5"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    for (const auto& [name, bytes] : step.write) {
      if (bytes.empty()) {
        ASSERT_EQ(::unlink(dir.at(name).c_str()), 0);
      } else {
        dir.write(name, bytes);
      }
    }
    EXPECT_EQ(files.exists(step.lookUp), !step.want.empty());
    if (!step.want.empty()) {
      EXPECT_EQ(read(step.lookUp), step.want);
    }
  }
}

TEST_F(PosixFilesTest, NewOutputNeverFollowsALink) {
  dir.mkdir("Mail");
  ASSERT_EQ(::symlink(dir.at("elsewhere").c_str(), dir.at("Mail/14.msg").c_str()), 0);
  EXPECT_FALSE(slot.openForNewOutput("mail/14.msg"));
  EXPECT_FALSE(slot.isOpen());
  EXPECT_FALSE(dir.exists("elsewhere"));
}

TEST_F(PosixFilesTest, AFileThatMayNotBeReadIsAnAccessError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  dir.write("locked.cfg", "x");
  ::chmod(dir.at("locked.cfg").c_str(), 0);
  EXPECT_FAILURE(slot.openForReading("LOCKED.CFG"), 75);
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
