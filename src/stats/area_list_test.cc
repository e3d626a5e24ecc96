/*
 * Feeds readAreaList one small file per row, covering both keyword formats, the plain list with CR
 * LF line ends and an empty file, and compares tags, order and spelling.
 */
#include "stats/area_list.h"

#include <gtest/gtest.h>

#include <sstream>

namespace pelna {
namespace {

TEST(AreaList, TheTossersOwnListOfAreas) {
  struct {
    const char* name;
    const char* file;
    // The first spelling wins: "r50.sysop" later in the crashmail row adds nothing. SYSOP and
    // NETMAIL there are gathered as plain words, then dropped once an AREA line follows.
    std::vector<Text> want;
  } rows[] = {
      {"crashmail.prefs",
       "SYSOP \"Jane Doe\"\nNETMAIL \"NETMAIL\" 2:5020/200.0 MSG \"/m/netmail\"\nAREA \"BAD\" 2:5020/200.0 MSG \"/m/bad\"\n"
       "AREA \"R50.SYSOP\" 2:5020/200.0 MSG \"/m/r50\"\nEXPORT 2:5020/100.0\nAREA \"DEFAULT_X\" 2:5020/200.0 MSG \"/m/%a\"\n"
       "AREA FIDOTEST.DAILY 2:5020/200.0 JAM \"/m/ft\"\nAREA \"r50.sysop\" 2:5020/200.0 MSG \"/m/again\"\n",
       {"R50.SYSOP", "FIDOTEST.DAILY"}},
      {"hpt", "# hpt\nNetmailArea NetmailArea /m/netmail\nBadArea BadArea /m/bad\n"
              "EchoArea R50.SYSOP /m/r50 -b Squish 2:5020/100\n  echoarea  LINUX.DEVELOPMENT.A /m/lda\n",
       {"R50.SYSOP", "LINUX.DEVELOPMENT.A"}},
      {"one tag a line", "R50.SYSOP\r\n\r\n; a comment\r\n  FIDOTEST.DAILY  trailing words\r\nR50.SYSOP\r\n",
       {"R50.SYSOP", "FIDOTEST.DAILY"}},
      {"empty", "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::istringstream in(row.file);
    EXPECT_EQ(readAreaList(in), row.want);
  }
}

}  // namespace
}  // namespace pelna
