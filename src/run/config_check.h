#pragma once
// `pelna --check`: PELNA.CFG as a run takes it, shown with its line ends and blanks, and a
// warning for each likely mistake. It changes nothing: no lock, no file written.

#include <optional>
#include <ostream>
#include <string>

#include "dos/text.h"
#include "platform/platform.h"

namespace pelna {

/// The check's exit statuses.
inline constexpr int kCheckClean = 0;
inline constexpr int kCheckWarned = 1;
inline constexpr int kCheckUnreadable = 2;

/// The value names that --print takes, in the order of PELNA.CFG's significant lines.
inline constexpr const char* kConfigKeys[7] = {"net", "node", "point", "user", "netmail", "inbound", "unpack"};
/// The index (0-6) of a value name of kConfigKeys, or nothing.
std::optional<int> configKeyIndex(const std::string& key);

/// Shows the seven values on `out` and a warning line for each likely mistake; PELNA.CFG
/// and the directories are those of the current directory. 0 clean, 1 warnings, 2 when
/// PELNA.CFG cannot be read (said on `err`).
int checkConfig(FileSystem& files, std::ostream& out, std::ostream& err);
/// Writes the value `key` names, its bytes as a run takes them, and a line end; 0, or 2
/// when PELNA.CFG cannot be read or has no line for it (said on `err`).
int printConfigValue(FileSystem& files, int key, std::ostream& out, std::ostream& err);

/// The line a run shows on standard error when the netmail value lacks its final separator
/// (the report is still written under the prefix as it stands); empty when it has one.
std::string netmailPrefixWarning(const Text& netmailDir);

}  // namespace pelna
