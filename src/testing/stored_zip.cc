/*
 * Writes a ZIP archive as one string. Each entry adds a local header with its data to one buffer
 * and a directory record to another; the two are joined at the end, followed by the end record
 * that gives the directory's size and offset.
 */
#include "testing/stored_zip.h"

#include <zlib.h>

#include "dos/little_endian.h"

namespace pelna::testing {

namespace {

std::uint32_t crc32(const std::string& data) {
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace

std::string littleEndian(std::uint64_t v, int n) { return littleEndianBytes(v, n); }

std::string storedZip(const std::vector<ZipEntry>& entries) {
  const auto le = littleEndian;
  std::string local, central;
  for (const ZipEntry& e : entries) {
    const std::string sizes = le(crc32(e.data), 4) + le(e.data.size(), 4) + le(e.data.size(), 4);
    // Taken before anything is appended, as the directory record must point at the start of this
    // local header.
    const auto offset = static_cast<std::uint32_t>(local.size());
    const std::string& localName = e.localName.empty() ? e.name : e.localName;
    local += "PK\x03\x04" + le(10, 2) + le(e.flags, 2) + le(0, 2) + le(0, 4) + sizes + le(localName.size(), 2) +
             le(0, 2) + localName + e.data;
    // The upper half of the external attributes holds the Unix mode: 0100644 becomes 0x81A40000.
    central += "PK\x01\x02" + le(0x031e, 2) + le(10, 2) + le(e.flags, 2) + le(0, 2) + le(0, 4) + sizes +
               le(e.name.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(e.mode << 16, 4) +
               le(offset, 4) + e.name;
  }
  return local + central + "PK\x05\x06" + le(0, 4) + le(entries.size() & 0xFFFF, 2) + le(entries.size() & 0xFFFF, 2) +
         le(central.size(), 4) + le(local.size(), 4) + le(0, 2);
}

}  // namespace pelna::testing
