#pragma once
// The DIR listings pelna has pelna-command write into PELNA.TMP, and their columns: a
// name's 8.3 base padded to 8 columns, a blank, its extension from column 10 padded to 3,
// then the size and the date. pelna-command writes them; pelna reads the packet names and
// the message numbers back from them.

#include <string_view>

#include "dos/text.h"

namespace pelna::maildir {

/// The columns of a listed name's base and extension.
inline constexpr long kListedBaseWidth = 8;
inline constexpr long kListedExtensionColumn = kListedBaseWidth + 2;  ///< from 1
inline constexpr long kListedExtensionWidth = 3;

/// The DOS patterns of the packets pelna counts and of the netmail directory's messages.
inline constexpr const char* kPacketPattern = "*.PKT";
inline constexpr const char* kMessagePattern = "*.MSG";

/// The command that lists the mail directory's packets into PELNA.TMP.
Text packetListingCommand();
/// The command that lists the netmail directory's messages into PELNA.TMP; `netmailDir`
/// as PELNA.CFG gives it (with its final slash).
Text messageListingCommand(std::string_view netmailDir);

/// A listing line's name columns for an 8.3 base and extension (each at most its width).
std::string listedNameColumns(std::string_view base, std::string_view extension);

/// The extension a listing line shows (columns 10 to 12).
Text listedExtension(std::string_view line);
/// The base a listing line shows, up to its first blank.
Text listedBase(std::string_view line);
/// The base's whole column (columns 1 to 8), blanks and all.
Text listedBaseColumn(std::string_view line);

}  // namespace pelna::maildir
