/*
 * Reads the configuration lines through the caller's file slot, then maps them by position to the
 * settings of a run.
 */
#include "config/config.h"

#include "dos/text_functions.h"
#include "maildir/names.h"

namespace pelna {

std::array<ConfigValue, maildir::kConfigValueCount> readConfigValues(FileSlot& file, const Text& name) {
  file.openForReading(name);
  std::array<ConfigValue, maildir::kConfigValueCount> values = maildir::readConfigValues(file);
  file.close();
  return values;
}

// The position is the whole mapping: values[3] becomes the user name and is cut to kUserNameLimit
// bytes, while the others pass unchanged.
SiteConfig siteConfigFrom(const std::array<ConfigValue, maildir::kConfigValueCount>& values) {
  return {values[0].text,
          values[1].text,
          values[2].text,
          firstChars(values[3].text, static_cast<long>(kUserNameLimit)),
          values[4].text,
          values[5].text,
          values[6].text};
}

SiteConfig readSiteConfig(FileSlot& file, const Text& name) { return siteConfigFrom(readConfigValues(file, name)); }

}  // namespace pelna
