/*
 * Puts each path through all three functions, lastPathPart with both separator sets, so that one
 * row shows their answers side by side.
 */
#include "dos/path_parts.h"

#include <gtest/gtest.h>

namespace pelna {
namespace {

TEST(PathParts, LastPartPrefixAndParent) {
  const struct {
    const char* path;
    const char* last;    // Linux: after the last '/'
    const char* dosLast; // DOS: after the last '/' or '\'
    const char* prefix;
    const char* parent;
  } cases[] = {
      {"", "", "", "", "."},
      {"A.PKT", "A.PKT", "A.PKT", "", "."},
      {"/A.PKT", "A.PKT", "A.PKT", "/", "/"},
      {"/mail/in/A.PKT", "A.PKT", "A.PKT", "/mail/in/", "/mail/in"},
      {"in/", "", "", "in/", "in"},
      {"NETMAIL\\00000001.MSG", "NETMAIL\\00000001.MSG", "00000001.MSG", "", "."},
      {"/mail/NET\\1.MSG", "NET\\1.MSG", "1.MSG", "/mail/", "/mail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // A backslash is an ordinary byte under the default separator, so the NETMAIL row stays whole
    // here and splits only in the next call.
    EXPECT_EQ(lastPathPart(c.path), c.last);
    EXPECT_EQ(lastPathPart(c.path, "/\\"), c.dosLast);
    EXPECT_EQ(pathPrefix(c.path), c.prefix);
    EXPECT_EQ(parentDirectory(c.path), c.parent);
  }
}

}  // namespace
}  // namespace pelna
