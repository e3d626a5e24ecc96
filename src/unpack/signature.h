#pragma once
// A bundle's archive format, told by its first bytes.

#include <string_view>

namespace pelna::unpack {

/// The archive formats an inbound bundle may come in.
enum class Format { unknown, zip, sevenZip, lha, rar, rar5, arj, arc, zoo, ha };

/// The format the first bytes (up to 32) stand for.
Format formatOf(std::string_view head);

/// The format's name in messages ("ZIP", "7-Zip", ...).
const char* formatName(Format format);

/// True for the formats read with libarchive, in a reader process.
bool readWithLibarchive(Format format);

}  // namespace pelna::unpack
