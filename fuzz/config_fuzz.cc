// PELNA.CFG bytes in, seven values out.

#include <cstdint>
#include <string>

#include "testing/memory_platform.h"
#include "fuzz/fuzz_support.h"
#include "config/config.h"

// Serves the input as pelna.cfg from an in-memory file system and parses it through a file slot.
// The run aborts on a failure other than 5, or on a value outside its bounds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pelna::testing::MemoryFileSystem files;
  files.put("pelna.cfg", std::string(reinterpret_cast<const char*>(data), size));
  pelna::FileSlot slot(files);
  pelna::SiteConfig c;
  try {
    c = pelna::readSiteConfig(slot);
  } catch (const pelna::Failure& f) {
    FUZZ_CHECK(allowedFailure(f, {5}));  // a line longer than a text can hold
    return 0;
  }
  FUZZ_CHECK(!slot.isOpen());
  FUZZ_CHECK(c.userName.size() <= 36);
  for (const pelna::Text* v : {&c.netNumber, &c.nodeNumber, &c.pointNumber, &c.userName, &c.netmailDir,
                               &c.inboundDir, &c.unpackCommand}) {
    FUZZ_CHECK(v->size() <= pelna::kTextLimit && v->size() <= size);
    // The empty test comes first, so index 0 is read only from a text that has one.
    FUZZ_CHECK(v->empty() || (*v)[0] != '\'');
  }
  return 0;
}
