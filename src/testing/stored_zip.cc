#include "testing/stored_zip.h"

namespace pelna::testing {

namespace {

std::uint32_t crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

}  // namespace

std::string littleEndian(std::uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

std::string storedZip(const std::vector<ZipEntry>& entries) {
  const auto le = littleEndian;
  std::string local, central;
  for (const ZipEntry& e : entries) {
    const std::string sizes = le(crc32(e.data), 4) + le(e.data.size(), 4) + le(e.data.size(), 4);
    const auto offset = static_cast<std::uint32_t>(local.size());
    const std::string& localName = e.localName.empty() ? e.name : e.localName;
    local += "PK\x03\x04" + le(10, 2) + le(e.flags, 2) + le(0, 2) + le(0, 4) + sizes + le(localName.size(), 2) +
             le(0, 2) + localName + e.data;
    central += "PK\x01\x02" + le(0x031e, 2) + le(10, 2) + le(e.flags, 2) + le(0, 2) + le(0, 4) + sizes +
               le(e.name.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(e.mode << 16, 4) +
               le(offset, 4) + e.name;
  }
  return local + central + "PK\x05\x06" + le(0, 4) + le(entries.size() & 0xFFFF, 2) + le(entries.size() & 0xFFFF, 2) +
         le(central.size(), 4) + le(local.size(), 4) + le(0, 2);
}

}  // namespace pelna::testing
