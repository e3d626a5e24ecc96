#pragma once
// ZIP, 7-Zip, LHA, RAR and RAR5 bundles, read with libarchive (in the reader program, and
// in-process in the tests and the fuzz targets).

#include <string>
#include <vector>

#include "unpack/byte_buffer.h"
#include "unpack/entry_sink.h"
#include "unpack/signature.h"

namespace pelna::unpack {

/// Reads the bundle open on `fd` as `format` (libarchive is given that format alone; a ZIP
/// by its central directory): regular `*.pkt` entries into `sink`, every other entry
/// dropped. Every byte decompressed, written or thrown away, counts against the bound of
/// `limits`, and an entry that expands past the ratio cap ends the reading. Throws Refused
/// for a bundle that cannot be read.
void readArchive(int fd, Format format, EntrySink& sink, const ReadLimits& limits, ByteBuffer& buffer);

}  // namespace pelna::unpack
