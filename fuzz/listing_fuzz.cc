// PELNA.TMP bytes in, the packet names and the next message number out.

#include <cstdint>
#include <string>

#include "testing/memory_platform.h"
#include "fuzz/fuzz_support.h"
#include "maildir/names.h"
#include "report/message_number.h"
#include "scan/packet_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  pelna::testing::MemoryFileSystem files;
  files.put(pelna::maildir::kListingFile, bytes);
  pelna::FileSlot slot(files);
  std::vector<pelna::Text> list;
  try {
    slot.openForReading(pelna::maildir::kListingFile);
    list = pelna::readPacketNames(slot);
    slot.close();
  } catch (const pelna::Failure& f) {
    // 5: a PKT item without a blank or too long a text; 62: only blanks left.
    FUZZ_CHECK(allowedFailure(f, {5, 62}));
  }
  FUZZ_CHECK(list.size() <= 1000);
  for (const pelna::Text& name : list) {
    FUZZ_CHECK(name.size() >= 4 && name.size() <= pelna::kTextLimit);
    FUZZ_CHECK(name.compare(name.size() - 4, 4, ".PKT") == 0);
  }
  slot.abandon();
  try {
    slot.openForReading(pelna::maildir::kListingFile);
    const double highest = pelna::readHighestMessageNumber(slot);
    FUZZ_CHECK(highest >= 0);
    const pelna::Text name = pelna::reportFileNameFor(pelna::maildir::nextReportNumber(highest));
    FUZZ_CHECK(name.size() >= 5 && name.size() <= 12);
  } catch (const pelna::Failure& f) {
    // 6 and 13: a base name numericValue refuses, or no number left past 99999999; 5: too
    // long a text; 62: only blanks.
    FUZZ_CHECK(allowedFailure(f, {5, 6, 13, 62}));
  }
  return 0;
}
