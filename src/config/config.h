#pragma once
// PELNA.CFG: seven significant lines, comments starting with an apostrophe.

#include "dos_io/file_slot.h"
#include "run/state.h"

namespace pelna {

/// One line of the open configuration file, read a byte at a time.
Text readConfigLine(FileSlot& file);
/// The next line that is not a comment (empty past the end).
Text nextConfigValue(FileSlot& file);
/// Opens PELNA.CFG, reads the seven values into `config` and closes it.
void readSiteConfig(FileSlot& file, SiteConfig& config);

}  // namespace pelna
