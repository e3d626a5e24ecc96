/*
 * Checks the exact command texts, then formats names into columns and cuts them out again,
 * including from lines that end early.
 */
#include "maildir/listing.h"

#include <gtest/gtest.h>

#include "dos/dos_name.h"

namespace pelna::maildir {
namespace {

TEST(Listing, TheCommandsWriteIntoTheListingFile) {
  EXPECT_EQ(packetListingCommand(), "DIR *.PKT >PELNA.TMP");
  EXPECT_EQ(messageListingCommand("netmail/"), "DIR netmail/*.MSG >PELNA.TMP");
  // With an empty directory nothing stands before the pattern: the command adds no slash itself.
  EXPECT_EQ(messageListingCommand(""), "DIR *.MSG >PELNA.TMP");
}

TEST(Listing, NameColumnsWrittenThenReadBack) {
  const struct {
    const char* name;
    const char* columns;
    const char* base;
    const char* extension;
  } rows[] = {
      {"2a93cf00.pkt", "2A93CF00 PKT", "2A93CF00", "PKT"},
      {"a.pkt", "A        PKT", "A", "PKT"},
      {"13.MSG", "13       MSG", "13", "MSG"},
      {"x.ab", "X        AB ", "X", "AB "},
      {"noext", "NOEXT       ", "NOEXT", "   "},
      {"12345678.m", "12345678 M  ", "12345678", "M  "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ShortName s = shortName(row.name);
    const std::string columns = listedNameColumns(s.base, s.extension);
    EXPECT_EQ(columns, row.columns);
    // A size and a date follow the name, so a reader that ran past its columns would be caught.
    const std::string line = columns + "        1,234 12-25-26  10:30a";
    EXPECT_EQ(listedBase(line), row.base);
    // The extension keeps its padding, "AB " for x.ab, while listedBase drops the base's.
    EXPECT_EQ(listedExtension(line), row.extension);
    EXPECT_EQ(listedBaseColumn(line), columns.substr(0, 8));
  }
}

// "A" ends before column 10, so its extension is empty.
TEST(Listing, ShortLinesReadAsFarAsTheyGo) {
  EXPECT_EQ(listedExtension("A        PK"), "PK");
  EXPECT_EQ(listedExtension("A"), "");
  EXPECT_EQ(listedBaseColumn("13"), "13");
}

}  // namespace
}  // namespace pelna::maildir
