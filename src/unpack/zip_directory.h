#pragma once
// A ZIP's central directory, which unzip (and so every tosser) goes by: its entries' names
// and where their local headers lie, checked against those local headers.

#include <cstdint>
#include <string>
#include <vector>

namespace pelna::unpack {

/// One entry as the central directory names it.
struct CentralEntry {
  std::uint64_t offset = 0;  ///< of its local header in the file
  std::string name;          ///< the bytes of its name (the Unicode path field's, when it has a valid one)
};

/// The entry count a ZIP's end record claims, or 0 when it has none that can be read (or
/// leaves the count to a ZIP64 record).
std::uint64_t zipEntryCount(int fd);

/// The central directory of the ZIP open on `fd`, in the order of the local headers, or an
/// empty list when it has no end record to find it by. Throws Refused past `entryCap`
/// entries, for two entries of one local header, and for an entry whose local header names
/// it otherwise.
std::vector<CentralEntry> centralDirectory(int fd, std::size_t entryCap);

}  // namespace pelna::unpack
