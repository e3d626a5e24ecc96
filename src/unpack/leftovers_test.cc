/*
 * Checks lockEntry in a scratch directory: it gives a descriptor for a free file or directory, and
 * -1 for a held file, a link or a missing name.
 */
#include "unpack/leftovers.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace pelna::unpack {
namespace {

namespace fs = std::filesystem;

TEST(Leftovers, AnEntryIsLockedOnlyWhenNoOneHoldsIt) {
  const fs::path dir = fs::temp_directory_path() / ("leftovers-test." + randomHex());
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "file") << "x";
  const int held = lockEntry((dir / "file").string());
  ASSERT_GE(held, 0);
  // The lock goes with the open descriptor, not the process, so even the same process is refused
  // until `held` is closed.
  EXPECT_EQ(lockEntry((dir / "file").string()), -1) << "a second open file is refused while the first holds it";
  ::close(held);
  const int again = lockEntry((dir / "file").string());
  EXPECT_GE(again, 0);
  ::close(again);
  const int sub = lockEntry((dir / "sub").string());
  EXPECT_GE(sub, 0) << "a directory is locked as a file is";
  ::close(sub);
  // The file is unlocked by now, so the refusal below comes from the link itself.
  fs::create_symlink(dir / "file", dir / "link");
  EXPECT_EQ(lockEntry((dir / "link").string()), -1) << "never through a link";
  EXPECT_EQ(lockEntry((dir / "missing").string()), -1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pelna::unpack
