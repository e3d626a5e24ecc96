#include "unpack/mail_names.h"

#include <gtest/gtest.h>

#include "dos/cp437.h"

namespace pelna::unpack {
namespace {

TEST(MailNames, UnprintableBytesAreShownAsQuestionMarks) {
  // ESC, CR, LF, DEL and both bytes of one UTF-8 letter give a mark each, six in all.
  EXPECT_EQ(shown("a\x1b[2J\r\n\x7f\xc3\xa9z"), "a?[2J?????z");
}

// Each byte as a name shows it: printable ASCII kept, every other byte one '?', as the
// shared rule for a line of remote bytes shows it.
TEST(MailNames, EachByteIsShownAsTheSharedRuleShowsIt) {
  const struct {
    unsigned first;
    unsigned last;
    bool kept;
  } rows[] = {{0, 31, false}, {32, 126, true}, {127, 127, false}, {128, 255, false}};
  for (const auto& row : rows) {
    for (unsigned b = row.first; b <= row.last; ++b) {
      SCOPED_TRACE(b);
      const std::string byte(1, static_cast<char>(b));
      const std::string want = row.kept ? byte : "?";
      EXPECT_EQ(shown(byte), want);
      EXPECT_EQ(shownPath(byte), want);
      EXPECT_EQ(plainAscii(byte), want);
    }
  }
}

TEST(MailNames, LongNamesAreCutWithAMark) {
  EXPECT_EQ(shown(std::string(80, 'a')), std::string(80, 'a'));
  EXPECT_EQ(shown(std::string(81, 'a')), std::string(80, 'a') + "[...]");
  EXPECT_EQ(shown(std::string(16000, '\x1b')), std::string(80, '?') + "[...]");
  EXPECT_EQ(shownPath(std::string(200, 'a') + "\n"), std::string(200, 'a') + "?");
}

}  // namespace
}  // namespace pelna::unpack
