// A rename that must never go over a file, where the file system refuses renameat2's
// RENAME_NOREPLACE (FUSE mounts, some NFS): a link and an unlink in its place, still never
// over a file already there.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "dos/failure.h"
#include "platform/platform_posix.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

// Refuses RENAME_NOREPLACE with an error for as long as it lives.
class RefusedNoReplace {
 public:
  explicit RefusedNoReplace(int error) { refuseRenameNoReplaceForTests(error); }
  ~RefusedNoReplace() { refuseRenameNoReplaceForTests(0); }
  RefusedNoReplace(const RefusedNoReplace&) = delete;
  RefusedNoReplace& operator=(const RefusedNoReplace&) = delete;
};

TEST(RenameNoReplace, WhereTheFlagIsRefusedALinkTakesItsPlaceNeverOverAFile) {
  const struct {
    int refusal;      // what RENAME_NOREPLACE answers (0: the system's own answer)
    bool taken;       // the new name is there already
    int wantError;    // renameNoReplaceAt's answer
  } rows[] = {
      {0, false, 0},      {0, true, EEXIST},      {EINVAL, false, 0},  {EINVAL, true, EEXIST},
      {ENOSYS, false, 0}, {ENOSYS, true, EEXIST}, {EXDEV, false, EXDEV},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("refusal " + std::to_string(row.refusal) + (row.taken ? ", taken" : ", free"));
    testing::TempDir t;
    t.write("stage", "the packet");
    if (row.taken) t.write("a.pkt", "the sysop's");
    const RefusedNoReplace refused(row.refusal);
    EXPECT_EQ(renameNoReplaceAt(t.at("stage"), t.at("a.pkt")), row.wantError);
    if (row.wantError == 0) {
      EXPECT_EQ(t.list(), std::vector<std::string>{"a.pkt"});
      EXPECT_EQ(t.read("a.pkt"), "the packet");
    } else {
      EXPECT_EQ(t.read("stage"), "the packet");
      EXPECT_EQ(t.exists("a.pkt") ? t.read("a.pkt") : "", row.taken ? "the sysop's" : "");
    }
  }
}

TEST(RenameNoReplace, TheFileSystemsRenamesKeepTheirAnswersWithoutTheFlag) {
  testing::TempDir t;
  t.write("stage", "one");
  t.write("b.pkt", "two");
  t.write("c.pkt", "three");
  PosixFileSystem files;
  const RefusedNoReplace refused(EINVAL);
  EXPECT_FALSE(files.renameNoReplace(t.at("stage"), t.at("b.pkt")));
  EXPECT_TRUE(files.renameNoReplace(t.at("stage"), t.at("a.pkt")));
  EXPECT_FALSE(files.renameUnlessTaken(t.at("c.pkt"), "b.pkt"));
  EXPECT_TRUE(files.renameUnlessTaken(t.at("c.pkt"), "d.pkt"));
  EXPECT_EQ(t.list(), (std::vector<std::string>{"a.pkt", "b.pkt", "d.pkt"}));
  EXPECT_EQ(t.read("a.pkt") + t.read("b.pkt") + t.read("d.pkt"), "onetwothree");
  EXPECT_THROW(files.renameNoReplace(t.at("gone"), t.at("e.pkt")), Failure);
}

}  // namespace
}  // namespace pelna
