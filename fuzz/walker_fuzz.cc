// Packet bytes in, the area table out: walked in order, and walked ahead into a tally of
// its own and merged, which must give the same table whenever it is taken.

#include <cstdint>
#include <string>

#include "platform/memory_platform.h"
#include "fuzz/fuzz_support.h"
#include "scan/parallel_scan.h"
#include "scan/walker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pelna::testing::MemoryFileSystem files;
  files.put("T.PKT", std::string(reinterpret_cast<const char*>(data), size));
  pelna::FileSlot slot(files);
  pelna::AreaTable table;
  long messages = -1;
  slot.openForByteAccess("T.PKT");
  try {
    messages = pelna::walkPacket(slot, "Jane Doe", table);
  } catch (const pelna::Failure& f) {
    FUZZ_CHECK(allowedFailure(f, {5}));  // a read past the end, or a name too long for a text
  }
  FUZZ_CHECK(table.areaCount >= 0 && table.areaCount <= 1000);
  double counted = 0;
  for (int i = 0; i <= table.areaCount; ++i) {
    const pelna::AreaRow& row = table.rows[i];
    FUZZ_CHECK(row.forUser >= 0 && row.forUser <= row.received);
    FUZZ_CHECK(row.name.size() <= pelna::kTextLimit);
    counted += row.received;
  }
  const bool overflowed = table.rows[1000].name == pelna::kOverflowName;
  if (messages >= 0) {
    FUZZ_CHECK(overflowed ? counted <= messages : counted == messages);
    FUZZ_CHECK(messages <= static_cast<long>(size));
  }

  slot.abandon();
  const pelna::PacketTally tally = pelna::tallyPacket(files, "T.PKT", "Jane Doe");
  FUZZ_CHECK(!tally.scanned || messages >= 0);  // taken ahead only when the walk in order ends well
  pelna::AreaTable merged;
  if (tally.scanned && pelna::mergeTally(merged, tally)) {
    FUZZ_CHECK(merged.areaCount == table.areaCount);
    FUZZ_CHECK(merged.rows == table.rows);
  }
  return 0;
}
