/*
 * Checks the two listing readers against hand-written listings held in memory and against what the
 * real interpreter binary prints. The helpers put a listing into PELNA.TMP, open it through a
 * FileSlot and hand the slot to the reader, so a test states just the listing and the expected
 * result. The last test repeats this on disk, where the working directory matters because
 * PELNA.TMP is a relative name.
 */
#include "report/listings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/memory_platform.h"
#include "platform/platform_posix.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

// One sample for both readers, with the extension in columns 10 to 12. The directory SUB counts as
// a packet because the reader looks at no other column, while the lower-case pkt line is passed
// over.
const std::string kDosListing =
    "\r\n Volume in drive C is FIDO\r\n Volume Serial Number is 1A2B-3C4D\r\n"
    " Directory of C:\\FIDO\r\n\r\n"
    ".            <DIR>        12-22-26   2:50p\r\n"
    "..           <DIR>        12-22-26   2:50p\r\n"
    "FOO      PKT           512 12-22-26   2:50p\r\n"
    "ABCDEFGH PKT         1,234 12-22-26   2:50p\r\n"
    "BIG      PKT     1,234,567 12-22-26   2:50p\r\n"
    "SUB      PKT        <DIR>  12-22-26   2:50p\r\n"
    "LOW      pkt           100 12-22-26   2:50p\r\n"
    "1        MSG           100 12-22-26   2:50p\r\n"
    "        6 file(s)      1,235,413 bytes\r\n"
    "                   123,456,789 bytes free\r\n";

// Returns just the names collected, and the raw count on request.
std::vector<Text> packetsIn(const std::string& listing, float* count = nullptr) {
  testing::MemoryFileSystem files;
  files.put("PELNA.TMP", listing);
  FileSlot slot(files);
  slot.openForReading("PELNA.TMP");
  // One slot more than the 1000 names, since slot 0 is never filled.
  std::vector<Text> list(1001);
  float n = 0;
  readPacketListing(slot, list, n);
  if (count != nullptr) *count = n;
  // Skips slot 0; a count of 4 gives slots 1 to 4.
  return std::vector<Text>(list.begin() + 1, list.begin() + 1 + static_cast<long>(n));
}

float highestIn(const std::string& listing) {
  testing::MemoryFileSystem files;
  files.put("PELNA.TMP", listing);
  FileSlot slot(files);
  slot.openForReading("PELNA.TMP");
  return readHighestMessageNumber(slot);
}

TEST(Listings, PacketsFromAnMsDosListing) {
  EXPECT_EQ(packetsIn(kDosListing),
            (std::vector<Text>{"FOO.PKT", "ABCDEFGH.PKT", "BIG.PKT", "SUB.PKT"}));
  EXPECT_TRUE(packetsIn("").empty());
  // Columns 10 to 12 of "File not found" read "fou", so the line is skipped like any other text.
  EXPECT_TRUE(packetsIn(" Directory of C:\\\r\n\r\nFile not found\r\n").empty());
}

TEST(Listings, PacketLineWithoutBlankIsAReadFailure) {
  // PKT stands in column 10, but there is no blank to end the name, so a length of -1 is asked for
  // and failure 5 is raised.
  EXPECT_FAILURE(packetsIn("ABCDEFGHIPKT\r\n"), 5);
}

TEST(Listings, PacketListStopsAt1000) {
  std::string listing;
  for (int i = 0; i < 1005; ++i) {
    char line[64];
    // Eight hex digits fill the base column, leaving the blank in column 9. Counting from 0, the
    // thousandth name is 999, hex 3E7, and the last five lines are dropped.
    std::snprintf(line, sizeof line, "%08X PKT           100 12-22-26   2:50p\r\n", i);
    listing += line;
  }
  float count = 0;
  const auto names = packetsIn(listing, &count);
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(names.back(), "000003E7.PKT");
}

TEST(Listings, HighestMessageNumber) {
  struct {
    const char* name;
    std::string listing;
    float want;
  } rows[] = {
      {"1, 2 and 12", "1        MSG 10\r\n12       MSG 1,234 x\r\n2        MSG 1\r\n", 12},
      {"leading zeros", "00000012 MSG 10\r\n", 12},
      {"names beginning with a letter", "A1       MSG 10\r\nREADME   MSG 10\r\n", 0},
      {"empty directory", " Directory of x\r\n\r\nFile not found\r\n", 0},
      {"lower-case extension", "40       msg 10\r\n", 0},
      {"order does not matter", "9        MSG\r\n3        MSG\r\n", 9},
      {"the MS-DOS listing", kDosListing, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(highestIn(row.listing), row.want);
  }
  // The base column is read as a number with an exponent, and 9E999 is beyond double range, so the
  // reader fails with 6 instead of returning a highest number.
  EXPECT_FAILURE(highestIn("9E999    MSG\r\n"), 6);
}

TEST(Listings, ReportFileName) {
  EXPECT_EQ(reportFileNameFor(1), "1.MSG");
  EXPECT_EQ(reportFileNameFor(13), "13.MSG");
  // Single-precision number text shows seven digits at most, so 10000000 turns to exponent form
  // and the file name follows it.
  EXPECT_EQ(reportFileNameFor(10000000), "1E+07.MSG");
}

// The reader does not sort or change case, so the order and the capitals expected here come from
// the interpreter's listing. longname1.pkt has a nine-character base and is expected to be absent.
TEST(Listings, ListingsFromTheRealInterpreter) {
  testing::TempDir dir;
  dir.write("foo.pkt", "x");
  dir.write("ABCDEFGH.PKT", "y");
  dir.write("big.pkt", std::string(1234, 'z'));
  dir.mkdir("sub.pkt");
  dir.write("longname1.pkt", "");
  dir.write("netmail/1.msg", "");
  dir.write("netmail/2.MSG", "");
  dir.write("netmail/12.msg", "");
  const auto r = testing::runProgram({testing::pelnaCommandBinary(), "/C", "DIR *.PKT >PELNA.TMP"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const testing::CurrentDirectory here(dir.path());
  PosixFileSystem files;
  FileSlot slot(files);
  slot.openForReading("PELNA.TMP");
  std::vector<Text> list(1001);
  float n = 0;
  readPacketListing(slot, list, n);
  // The same slot is opened again below for the second listing.
  slot.close();
  EXPECT_EQ(std::vector<Text>(list.begin() + 1, list.begin() + 1 + static_cast<long>(n)),
            (std::vector<Text>{"ABCDEFGH.PKT", "BIG.PKT", "FOO.PKT", "SUB.PKT"}));
  testing::runProgram({testing::pelnaCommandBinary(), "/C", "DIR netmail/*.MSG >PELNA.TMP"}, dir.path());
  slot.openForReading("PELNA.TMP");
  EXPECT_EQ(readHighestMessageNumber(slot), 12);
  slot.close();
}

}  // namespace
}  // namespace pelna
