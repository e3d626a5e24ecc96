/*
 * Checks which packet names readPacketListingFile draws from a directory listing. Most tests pass
 * the listing as text through packetsListedIn, which stores it in memory as PELNA.TMP; the last
 * has the command binary write one into a temporary directory and reads it from there.
 */
#include "scan/packet_listing.h"

#include <gtest/gtest.h>

#include "testing/memory_platform.h"
#include "platform/platform_posix.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::kDosListing;

std::vector<Text> packetsListedIn(const std::string& listing) {
  testing::MemoryFileSystem files;
  files.put("PELNA.TMP", listing);
  FileSlot slot(files);
  return readPacketListingFile(slot);
}

TEST(PacketListing, PacketsFromAnMsDosListing) {
  EXPECT_EQ(packetsListedIn(kDosListing),
            (std::vector<Text>{"FOO.PKT", "ABCDEFGH.PKT", "BIG.PKT", "SUB.PKT"}));
  EXPECT_TRUE(packetsListedIn("").empty());
  EXPECT_TRUE(packetsListedIn(" Directory of C:\\\r\n\r\nFile not found\r\n").empty());
}

TEST(PacketListing, PacketLineWithoutBlankIsAReadFailure) {
  // Twelve characters with no blank among them: the whole read fails with number 5 instead of
  // skipping the line.
  EXPECT_FAILURE(packetsListedIn("ABCDEFGHIPKT\r\n"), 5);
}

TEST(PacketListing, PacketListStopsAt1000) {
  std::string listing;
  for (int i = 0; i < 1005; ++i) {
    char line[64];
    // Names are hexadecimal from 0, so the 1000th, i = 999, is 000003E7.
    std::snprintf(line, sizeof line, "%08X PKT           100 12-22-26   2:50p\r\n", i);
    listing += line;
  }
  const auto names = packetsListedIn(listing);
  EXPECT_EQ(names.size(), 1000u);
  EXPECT_EQ(names.back(), "000003E7.PKT");
}

TEST(PacketListing, ListingFromTheRealInterpreter) {
  testing::TempDir dir;
  dir.write("foo.pkt", "x");
  dir.write("ABCDEFGH.PKT", "y");
  dir.write("big.pkt", std::string(1234, 'z'));
  dir.mkdir("sub.pkt");
  // Nine characters before the dot: this name is absent from the expected list.
  dir.write("longname1.pkt", "");
  const auto r = testing::runProgram({testing::pelnaCommandBinary(), "/C", "DIR *.PKT >PELNA.TMP"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The reader is given no path, so the process must stand where the listing was written.
  const testing::CurrentDirectory here(dir.path());
  PosixFileSystem files;
  FileSlot slot(files);
  EXPECT_EQ(readPacketListingFile(slot), (std::vector<Text>{"ABCDEFGH.PKT", "BIG.PKT", "FOO.PKT", "SUB.PKT"}));
  EXPECT_FALSE(slot.isOpen());
}

}  // namespace
}  // namespace pelna
