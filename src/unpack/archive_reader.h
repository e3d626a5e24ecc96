#pragma once
// ZIP, 7-Zip, LHA, RAR and RAR5 bundles, read in-process with libarchive.

#include "unpack/extraction.h"
#include "unpack/signature.h"

namespace pelna::unpack {

/// True for the formats read in-process.
bool readInProcess(Format format);

/// Reads the bundle open on `fd` as `format` (libarchive is given that format alone):
/// regular `*.pkt` entries into stage files, every other entry skipped and dropped.
/// Throws Refused for a bundle that cannot be read.
void readArchive(int fd, Format format, Extraction& x);

/// Streams the bare packet open on `fd`, named `name`, into a stage file.
void readBarePacket(int fd, const std::string& name, Extraction& x);

/// The entry count a ZIP's end record claims, or 0 when it has none that can be read (or
/// leaves the count to a ZIP64 record).
std::uint64_t zipEntryCount(int fd);

}  // namespace pelna::unpack
