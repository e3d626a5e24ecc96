/*
 * Tests how the highest message number is read from a listing and turned into the next number and
 * file name. Most listings are fixed texts in a memory file system, and one comes from running the
 * real command interpreter on a temporary directory.
 */
#include "report/message_number.h"

#include <gtest/gtest.h>

#include "testing/memory_platform.h"
#include "platform/platform_posix.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::kDosListing;

// Puts the text in memory as PELNA.TMP and reads it back through a FileSlot, so a failure while
// reading reaches the caller.
float highestIn(const std::string& listing) {
  testing::MemoryFileSystem files;
  files.put("PELNA.TMP", listing);
  FileSlot slot(files);
  slot.openForReading("PELNA.TMP");
  return readHighestMessageNumber(slot);
}

TEST(MessageNumber, HighestMessageNumber) {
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
  // 9E999 is read as a number with an exponent, too large for a double, so it fails with 6 instead
  // of being skipped.
  EXPECT_FAILURE(highestIn("9E999    MSG\r\n"), 6);
}

TEST(MessageNumber, ReportFileName) {
  EXPECT_EQ(reportFileNameFor(1), "1.MSG");
  EXPECT_EQ(reportFileNameFor(13), "13.MSG");
  EXPECT_EQ(reportFileNameFor(10000000), "10000000.MSG");
  // 16777217 is 2^24 + 1, which a float cannot hold, so this passes only while the number stays a
  // double all the way. Eight digits is the longest name accepted: 99999999 works and 100000000
  // fails.
  EXPECT_EQ(reportFileNameFor(16777217), "16777217.MSG");
  EXPECT_EQ(reportFileNameFor(99999999), "99999999.MSG");
  EXPECT_FAILURE(reportFileNameFor(100000000), 6);
  EXPECT_FAILURE(reportFileNameFor(1e300 * 1e300), 6);
}

TEST(MessageNumber, NextNumberReadsAndDeletesTheListing) {
  struct {
    const char* name;
    std::string listing;
    float want;
  } rows[] = {
      {"one above the highest", "12       MSG 1,234 x\r\n", 13},
      {"an empty directory: 2, never the tosser's 1.msg", "", 2},
      {"only 1.msg, the high-water mark", "1        MSG 4\r\n", 2},
      {"no message has a number", "README   MSG 10\r\n", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own file system, so the check that the listing is gone cannot be met by an
    // earlier row.
    testing::MemoryFileSystem files;
    files.put("PELNA.TMP", row.listing);
    FileSlot slot(files);
    EXPECT_EQ(readNextMessageNumberAndDeleteListing(slot), row.want);
    EXPECT_FALSE(slot.isOpen());
    EXPECT_FALSE(files.has("PELNA.TMP"));
  }
}

TEST(MessageNumber, ListingFromTheRealInterpreter) {
  testing::TempDir dir;
  dir.write("netmail/1.msg", "");
  dir.write("netmail/2.MSG", "");
  dir.write("netmail/12.msg", "");
  // The directory mixes .msg and .MSG, and 12 is found only if the pattern matches the lower-case
  // names and the listing shows them in capitals.
  const auto r = testing::runProgram({testing::pelnaCommandBinary(), "/C", "DIR netmail/*.MSG >PELNA.TMP"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The slot opens PELNA.TMP by its bare name, so the test has to stand in the directory where the
  // interpreter wrote it.
  const testing::CurrentDirectory here(dir.path());
  PosixFileSystem files;
  FileSlot slot(files);
  slot.openForReading("PELNA.TMP");
  EXPECT_EQ(readHighestMessageNumber(slot), 12);
  slot.close();
}

}  // namespace
}  // namespace pelna
