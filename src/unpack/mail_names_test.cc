/*
 * Checks how names are made printable and where they are cut.
 */
#include "unpack/mail_names.h"

#include <gtest/gtest.h>

namespace pelna::unpack {
namespace {

TEST(MailNames, UnprintableBytesAreShownAsQuestionMarks) {
  // ESC, CR, LF, DEL and both bytes of one UTF-8 letter give a mark each, six in all.
  EXPECT_EQ(shown("a\x1b[2J\r\n\x7f\xc3\xa9z"), "a?[2J?????z");
}

TEST(MailNames, LongNamesAreCutWithAMark) {
  EXPECT_EQ(shown(std::string(80, 'a')), std::string(80, 'a'));
  EXPECT_EQ(shown(std::string(81, 'a')), std::string(80, 'a') + "[...]");
  EXPECT_EQ(shown(std::string(16000, '\x1b')), std::string(80, '?') + "[...]");
  EXPECT_EQ(shownPath(std::string(200, 'a') + "\n"), std::string(200, 'a') + "?");
}

}  // namespace
}  // namespace pelna::unpack
