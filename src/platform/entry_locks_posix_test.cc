/*
 * Runs the entry locks against real files in a directory made anew for each test. One test takes
 * locks through lockEntry and its bare descriptors, the other goes through PosixEntryLocks, where
 * the lock object's lifetime decides. Both hold a lock and ask for it again within the same
 * process, which works because flock ties a lock to one opening of the file and not to the
 * process.
 */
#include "platform/entry_locks_posix.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace pelna {
namespace {

namespace fs = std::filesystem;

// Makes a directory holding a file, an empty directory and a link to the file. The process id
// keeps test processes running side by side apart, and what an earlier process of the same id left
// is removed first.
fs::path freshDirectory(const char* what) {
  const fs::path dir = fs::temp_directory_path() / (std::string(what) + "." + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "file") << "x";
  fs::create_symlink(dir / "file", dir / "link");
  return dir;
}

TEST(Leftovers, AnEntryIsLockedOnlyWhenNoOneHoldsIt) {
  const fs::path dir = freshDirectory("leftovers-test");
  const int held = lockEntry((dir / "file").string());
  ASSERT_GE(held, 0);
  EXPECT_EQ(lockEntry((dir / "file").string()), -1) << "a second open file is refused while the first holds it";
  EXPECT_EQ(errno, EBUSY);
  ::close(held);
  const int again = lockEntry((dir / "file").string());
  EXPECT_GE(again, 0);
  ::close(again);
  const int sub = lockEntry((dir / "sub").string());
  EXPECT_GE(sub, 0) << "a directory is locked as a file is";
  ::close(sub);
  // The link's target is free at this point, so only the link itself can be the reason for the
  // refusal.
  EXPECT_EQ(lockEntry((dir / "link").string()), -1) << "never through a link";
  EXPECT_EQ(lockEntry((dir / "missing").string()), -1);
  EXPECT_EQ(errno, ENOENT);
  fs::remove_all(dir);
}

TEST(PosixEntryLocks, KindsNamesAndRemovalsFollowNoLink) {
  const fs::path dir = freshDirectory("entry-locks-test");
  PosixEntryLocks locks;
  const struct {
    const char* name;
    PathKind want;
  } rows[] = {{"file", PathKind::regularFile}, {"sub", PathKind::ownDirectory}, {"link", PathKind::other},
              {"missing", PathKind::none}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(locks.kindOf((dir / row.name).string()), row.want);
  }
  std::vector<std::string> names = locks.namesIn(dir.string());
  // readdir promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file", "link", "sub"}));
  EXPECT_TRUE(locks.namesIn((dir / "missing").string()).empty());
  EXPECT_EQ(locks.createEmpty((dir / "token").string()), 0);
  EXPECT_EQ(locks.createEmpty((dir / "token").string()), EEXIST);
  // O_EXCL counts the link itself as an entry there, whatever it points to.
  EXPECT_EQ(locks.createEmpty((dir / "link").string()), EEXIST) << "never through a link";
  int error = 0;
  auto held = locks.lock((dir / "token").string(), error);
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->isRegularFile());
  EXPECT_FALSE(locks.lock((dir / "token").string(), error));
  EXPECT_EQ(error, EBUSY);
  held.reset();
  // This lock is a temporary and is gone after the statement.
  EXPECT_TRUE(locks.lock((dir / "token").string(), error)) << "the lock goes with its holder";
  // Puts something in the directory, so that the removal below has to go down into it.
  std::ofstream(dir / "sub" / "inner") << "y";
  locks.removeFile((dir / "link").string());
  EXPECT_TRUE(fs::exists(dir / "file")) << "the link goes, not its file";
  locks.removeTree((dir / "sub").string());
  EXPECT_FALSE(fs::exists(dir / "sub"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pelna
