#pragma once
// --post: the statistics left as a stored message in a netmail directory, as pelna leaves
// its report.

#include <functional>
#include <vector>

#include "config/config.h"
#include "dos/text.h"
#include "platform/platform.h"

namespace pelna {

/// The subject of the statistics message, in CP437.
inline constexpr const char* kStatsSubject = "Estad\xA1sticas de tr\xA0" "fico de las \xA0reas de ECHOMAIL.";

/// What writes a message's text: it hands each line (CP437) to the function it is given.
using MessageText = std::function<void(const std::function<void(const Text&)>& line)>;

/// The name, in the netmail directory, that a message is written under before it is whole:
/// p<process id>.t<attempt, two digits or more>, never a message's name.
Text postScratchName(int processId, int attempt);

/// Writes the lines of `text` (each ended by CR LF in the message) as a stored message from
/// the system to the configured user into `netmailDir` (a directory prefix ending in its
/// separator), under the next free message number, never over a message already there.
/// The message is written under postScratchName, made durable, and only then renamed to its
/// number (never over an entry there), so no moment leaves part of it under a message's
/// name. Returns the message's path as the file system names it.
Text postMessage(FileSystem& files, Clock& clock, const SiteConfig& config, const Text& netmailDir,
                 const MessageText& text);
/// The same, for lines at hand.
Text postMessage(FileSystem& files, Clock& clock, const SiteConfig& config, const Text& netmailDir,
                 const std::vector<Text>& lines);

}  // namespace pelna
