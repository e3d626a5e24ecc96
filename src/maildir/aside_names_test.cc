/*
 * Checks the first, second and last name made from packet names with one dot, several, none, or
 * nothing before the dot.
 */
#include "maildir/aside_names.h"

#include <gtest/gtest.h>

namespace pelna::maildir {
namespace {

TEST(AsideNames, BadThenBa0ToBa9OfTheBase) {
  const struct {
    const char* name;
    const char* first;
    const char* second;
    const char* last;
  } rows[] = {
      {"X.PKT", "X.bad", "X.ba0", "X.ba9"},
      {"2a93cf00.pkt", "2a93cf00.bad", "2a93cf00.ba0", "2a93cf00.ba9"},
      {"noext", "noext.bad", "noext.ba0", "noext.ba9"},
      {"a.b.pkt", "a.b.bad", "a.b.ba0", "a.b.ba9"},
      {".pkt", ".bad", ".ba0", ".ba9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> names = asideNames(row.name);
    // Eleven is .bad plus ten digits; ASSERT ends the test on another count, so names[10] below
    // stays in range.
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], row.first);
    EXPECT_EQ(names[1], row.second);
    EXPECT_EQ(names[10], row.last);
  }
}

}  // namespace
}  // namespace pelna::maildir
