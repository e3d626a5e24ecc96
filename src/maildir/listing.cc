/*
 * Builds the DIR commands and both writes and cuts the fixed name columns, using the same width
 * constants so that the two sides agree.
 */
#include "maildir/listing.h"

#include <cstdio>

#include "dos/text_functions.h"
#include "maildir/names.h"

namespace pelna::maildir {

Text packetListingCommand() { return joinText(joinText(joinText("DIR ", kPacketPattern), " >"), kListingFile); }

Text messageListingCommand(std::string_view netmailDir) {
  return joinText(joinText(joinText(joinText("DIR ", netmailDir), kMessagePattern), " >"), kListingFile);
}

std::string listedNameColumns(std::string_view base, std::string_view extension) {
  char columns[32];
  // The precision stops the read at the view's size, since a view need not end in a null; the
  // width pads with blanks.
  std::snprintf(columns, sizeof columns, "%-*.*s %-*.*s", static_cast<int>(kListedBaseWidth),
                static_cast<int>(base.size()), base.data(), static_cast<int>(kListedExtensionWidth),
                static_cast<int>(extension.size()), extension.data());
  return columns;
}

Text listedExtension(std::string_view line) { return middleChars(line, kListedExtensionColumn, kListedExtensionWidth); }

// For "13       MSG" the first blank is at 3, so 2 characters are kept.
Text listedBase(std::string_view line) { return firstChars(line, findText(line, " ", 1) - 1); }

Text listedBaseColumn(std::string_view line) { return firstChars(line, kListedBaseWidth); }

}  // namespace pelna::maildir
