/*
 * Fills a text to exactly kTextLimit bytes, then checks that one byte more fails by either route.
 */
#include "dos/text.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace pelna {
namespace {

TEST(TextOperations, LengthLimit) {
  Text t(kTextLimit - 1, 'x');
  appendByte(t, 'y');
  EXPECT_EQ(t.size(), kTextLimit);
  EXPECT_FAILURE(appendByte(t, 'z'), 5);
  EXPECT_FAILURE(joinText(t, "a"), 5);
  EXPECT_EQ(joinText("ab", "cd"), "abcd");
}

}  // namespace
}  // namespace pelna
