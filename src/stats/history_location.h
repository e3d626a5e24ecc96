#pragma once
// Which history file pelna-stats reads: --db, else PELNA_HISTORY, else the HISTORY= line
// of pelna-after-mail's settings.

#include <string>

namespace pelna {

/// pelna-after-mail's settings file.
inline constexpr const char* kAfterMailSettings = "/etc/pelna/after-mail.conf";

/// The value of the last HISTORY= line of a settings file of NAME=value lines ('#' starts
/// a comment line); empty when the file has none or cannot be read.
std::string historySetting(const std::string& settingsFile);
/// The history to read: `option` when not empty, else `environment` when set and not
/// empty, else historySetting(settingsFile); empty when none names one.
std::string historyLocation(const std::string& option, const char* environment, const std::string& settingsFile);

}  // namespace pelna
