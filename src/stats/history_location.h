#pragma once
// Which history file pelna-stats reads: --db, else PELNA_HISTORY, else the HISTORY= line
// of pelna-after-mail's settings, read by the script's own rule.

#include <cstddef>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace pelna {

/// pelna-after-mail's settings file, unless PELNA_AFTER_MAIL_SETTINGS names another.
inline constexpr const char* kAfterMailSettings = "/etc/pelna/after-mail.conf";

/// A settings file that pelna-after-mail would refuse; what() names the file, the line and
/// the fault as the script does ("FILE:8: not a NAME=value line").
struct RefusedSettings : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A settings file as pelna-after-mail reads it.
struct AfterMailSettings {
  std::map<std::string, std::string> values;  ///< each setting given, its last line's value
  std::size_t firstCrLine = 0;                ///< the first line that ended in a CR (taken away); 0 for none
};

/// Reads the bytes of the settings file `file` by pelna-after-mail's rule: lines end at LF
/// (a last one without it counts), one CR at a line's end is taken away, blank lines and
/// those that begin with '#' are skipped, every other line is NAME=value with one of the
/// script's names and the value taken as written to the line's end. Fails with
/// RefusedSettings at the first line that is none of these.
AfterMailSettings readAfterMailSettings(std::string_view bytes, const std::string& file);

/// The history pelna-stats reads and the patterns that come with it: from pelna-after-mail's
/// settings when no history is named otherwise.
struct SettingsDefaults {
  std::string history;                   ///< the history's path (HISTORY=); empty for none
  std::vector<std::string> quietIgnore;  ///< QUIET_IGNORE='s patterns, the default of --ignore-from
};

/// The patterns of a QUIET_IGNORE= value: split at its commas, the blanks at either end of
/// each taken away, empty ones left out.
std::vector<std::string> quietIgnorePatterns(std::string_view value);

/// The HISTORY= and QUIET_IGNORE= values of the settings file `file` (followed through a
/// link, as the script reads it): none when the file is missing or gives none. Says a
/// CR-ended line once on `err`, as the script does; fails with RefusedSettings where the
/// script would refuse the file (unreadable, a line it refuses, a HISTORY that is not an
/// absolute path).
SettingsDefaults settingsDefaults(ExactFileSystem& files, const std::string& file, std::ostream& err);

/// The history to read: `option` when not empty, else `environment` when set and not
/// empty, each with no patterns; else the settings file's history and patterns
/// (settingsDefaults); an empty history when none names one.
SettingsDefaults historyLocation(ExactFileSystem& files, const std::string& option, const char* environment,
                                 const std::string& settingsFile, std::ostream& err);

}  // namespace pelna
