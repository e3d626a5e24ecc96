#pragma once
// PELNA.CFG: seven significant lines, comments starting with an apostrophe.

#include "dos/text.h"
#include "dos_io/file_slot.h"

namespace pelna {

/// The seven values of PELNA.CFG, in the order of its significant lines.
struct SiteConfig {
  Text netNumber;
  Text nodeNumber;
  Text pointNumber;
  Text userName;  ///< at most 36 characters
  Text netmailDir;
  Text inboundDir;
  Text unpackCommand;
};

/// One line of the open configuration file, read a byte at a time; it ends at CR LF, LF or
/// CR alone, which is not kept.
Text readConfigLine(FileSlot& file);
/// The next line that is not a comment (empty past the end).
Text nextConfigValue(FileSlot& file);
/// Opens PELNA.CFG (or the file `name`), reads its seven values and closes it.
SiteConfig readSiteConfig(FileSlot& file, const Text& name = "PELNA.CFG");

}  // namespace pelna
