#pragma once
// ZIP archives written by hand, for entries that no packer would write: paths that climb
// out, links, devices, names with control bytes.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pelna::testing {

/// One stored entry, with the Unix file mode in its external attributes.
struct ZipEntry {
  std::string name, data;
  std::uint32_t mode = S_IFREG | 0644;
  std::uint16_t flags = 0;  ///< the general purpose flags (0x800: the name is UTF-8)
  std::string localName = {};  ///< the local header's name when it differs from the central one
};

/// The `n` low bytes of `v`, low byte first.
std::string littleEndian(std::uint64_t v, int n);

/// A ZIP archive of the entries, stored (no compression), in their order.
std::string storedZip(const std::vector<ZipEntry>& entries);

}  // namespace pelna::testing
