// PELNA.TMP bytes in, PacketList and the next message number out.

#include <cstdint>
#include <string>

#include "platform/memory_platform.h"
#include "fuzz/fuzz_support.h"
#include "report/listings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  pelna::testing::MemoryFileSystem files;
  files.put("PELNA.TMP", bytes);
  pelna::FileSlot slot(files);
  std::vector<pelna::Text> list(1001);
  float count = 0;
  try {
    slot.openForReading("PELNA.TMP");
    pelna::readPacketListing(slot, list, count);
    slot.close();
  } catch (const pelna::Failure& f) {
    // 5: a PKT item without a blank or too long a text; 62: only blanks left.
    FUZZ_CHECK(allowedFailure(f, {5, 62}));
  }
  FUZZ_CHECK(count >= 0 && count <= 1000);
  for (int i = 1; i <= static_cast<int>(count); ++i) {
    FUZZ_CHECK(list[i].size() >= 4 && list[i].size() <= pelna::kTextLimit);
    FUZZ_CHECK(list[i].compare(list[i].size() - 4, 4, ".PKT") == 0);
  }
  slot.abandon();
  try {
    slot.openForReading("PELNA.TMP");
    const float highest = pelna::readHighestMessageNumber(slot);
    FUZZ_CHECK(highest >= 0);
    const pelna::Text name = pelna::reportFileNameFor(highest + 1);
    FUZZ_CHECK(name.size() >= 5 && name.size() <= 17);
  } catch (const pelna::Failure& f) {
    // 6 and 13: a base name numericValue refuses; 5: too long a text; 62: only blanks.
    FUZZ_CHECK(allowedFailure(f, {5, 6, 13, 62}));
  }
  return 0;
}
