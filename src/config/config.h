#pragma once
// PELNA.CFG: seven significant lines, comments starting with an apostrophe.

#include <array>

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

/// The longest user name taken; the rest of the line is dropped.
inline constexpr std::size_t kUserNameLimit = 36;

/// What ended a line of the configuration file.
enum class ConfigLineEnd { crLf, cr, lf, endOfText };

/// One significant line as it was read: its bytes, the file's line it stood on (from 1),
/// what ended it, and whether the file had it at all (past the end of the text it is empty
/// and not given).
struct ConfigValue {
  Text text;
  int lineNumber = 0;
  ConfigLineEnd end = ConfigLineEnd::endOfText;
  bool given = false;
};

/// One line of the open configuration file, read a byte at a time; it ends at CR LF, LF or
/// CR alone, which is not kept.
Text readConfigLine(FileSlot& file);
/// The next line that is not a comment (empty past the end).
Text nextConfigValue(FileSlot& file);
/// Opens PELNA.CFG (or the file `name`), reads its seven significant lines as they stand
/// and closes it.
std::array<ConfigValue, 7> readConfigValues(FileSlot& file, const Text& name = "PELNA.CFG");
/// The seven values a run takes from the lines that readConfigValues gives.
SiteConfig siteConfigFrom(const std::array<ConfigValue, 7>& values);
/// Opens PELNA.CFG (or the file `name`), reads its seven values and closes it.
SiteConfig readSiteConfig(FileSlot& file, const Text& name = "PELNA.CFG");

}  // namespace pelna
