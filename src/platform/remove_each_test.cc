// Removing many files at once: every file named goes, and each one that cannot go is
// answered at its own place in the list, whether the removals ran on one thread or several.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_posix.h"
#include "testing/memory_platform.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

TEST(RemoveEach, EveryFileGoesAndEachRefusalIsAnsweredInItsPlace) {
  const struct {
    int files;     // a few go one after the other, many on several threads
    int gapEvery;  // every gapEvery-th name is missing (a directory when odd)
  } cases[] = {{3, 2}, {40, 7}, {1000, 97}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files");
    testing::TempDir dir;
    std::vector<std::string> identities;
    std::vector<bool> refusedWanted;
    for (int i = 0; i < c.files; ++i) {
      const std::string name = "f" + std::to_string(i) + ".pkt";
      const bool gap = i % c.gapEvery == c.gapEvery - 1;
      if (!gap) {
        dir.write(name, std::string(static_cast<std::size_t>(i % 5) * 1000, 'x'));
      } else if (i % 2 == 1) {
        dir.mkdir(name);
      }
      identities.push_back(dir.at(name));
      refusedWanted.push_back(gap);
    }
    PosixFileSystem files;
    const std::vector<std::optional<Failure>> refused = files.removeEach(identities);
    ASSERT_EQ(refused.size(), identities.size());
    for (std::size_t i = 0; i < identities.size(); ++i) {
      SCOPED_TRACE(identities[i]);
      EXPECT_EQ(refused[i].has_value(), refusedWanted[i]);
      if (refused[i]) {
        EXPECT_NE(refused[i]->where.find(identities[i]), std::string::npos);
      }
    }
    const std::vector<std::string> left = dir.list();
    std::size_t directories = 0;
    for (int i = 0; i < c.files; ++i) directories += i % c.gapEvery == c.gapEvery - 1 && i % 2 == 1;
    EXPECT_EQ(left.size(), directories) << "only the directories stay";
  }
}

TEST(RemoveEach, TheInMemoryFileSystemAnswersAsTheRealOne) {
  testing::MemoryFileSystem files;
  files.put("A.PKT", "a");
  files.put("C.PKT", "c");
  std::vector<std::string> identities = files.match("*.PKT");
  ASSERT_EQ(identities.size(), 2u);
  identities.insert(identities.begin() + 1, "B.PKT");
  const std::vector<std::optional<Failure>> refused = files.removeEach(identities);
  ASSERT_EQ(refused.size(), 3u);
  EXPECT_FALSE(refused[0]);
  EXPECT_TRUE(refused[1]);
  EXPECT_FALSE(refused[2]);
  EXPECT_TRUE(files.match("*.PKT").empty());
}

}  // namespace
}  // namespace pelna
