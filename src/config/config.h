#pragma once
// PELNA.CFG read through the DOS file slot, by the mail directory's line rules.

#include <array>

#include "dos/text.h"
#include "dos_io/file_slot.h"
#include "maildir/config_lines.h"
#include "maildir/names.h"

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

using maildir::ConfigLineEnd;
using maildir::ConfigValue;
using maildir::kUserNameLimit;

/// Opens PELNA.CFG (or the file `name`), reads its seven significant lines as they stand
/// and closes it.
std::array<ConfigValue, maildir::kConfigValueCount> readConfigValues(FileSlot& file, const Text& name = maildir::kConfigFile);
/// The seven values a run takes from the lines that readConfigValues gives.
SiteConfig siteConfigFrom(const std::array<ConfigValue, maildir::kConfigValueCount>& values);
/// Opens PELNA.CFG (or the file `name`), reads its seven values and closes it.
SiteConfig readSiteConfig(FileSlot& file, const Text& name = maildir::kConfigFile);

}  // namespace pelna
