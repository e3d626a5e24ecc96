#pragma once
// --post: the statistics left as a stored message in a netmail directory, as pelna leaves
// its report.

#include <vector>

#include "config/config.h"
#include "dos/text.h"
#include "platform/platform.h"

namespace pelna {

/// The subject of the statistics message, in CP437.
inline constexpr const char* kStatsSubject = "Estad\xA1sticas de tr\xA0" "fico de las \xA0reas de ECHOMAIL.";

/// Writes `lines` (CP437, each ended by CR LF in the message) as a stored message from the
/// system to the configured user into `netmailDir` (a directory prefix ending in its
/// separator), under the next free message number, never over a message already there.
/// Returns the message's path as the file system names it.
Text postMessage(FileSystem& files, Clock& clock, const SiteConfig& config, const Text& netmailDir,
                 const std::vector<Text>& lines);

}  // namespace pelna
