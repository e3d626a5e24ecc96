#pragma once
// --post: the statistics left as a stored message in a netmail directory, as pelna leaves
// its report.

#include <cstdint>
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

/// Where a posted message goes.
enum class PostKind {
  /// Netmail to the configured user, Private and Local, lines ended by CR LF.
  netmail,
  /// Echomail to All in a *.MSG echo area, Local: a MSGID kludge, the lines each ended by a
  /// CR, a tear line and an Origin line; no AREA line, which the tosser's scan adds.
  echomail,
};

/// The name an echomail post is addressed to.
inline constexpr const char* kEchomailAddressee = "All";

/// The configured address as FidoNet text: net/node, and .point when there is one (PELNA.CFG
/// names no zone).
Text ftnAddress(const SiteConfig& config);
/// An echomail post's lines before and after its text: "\x01MSGID: <address> <serial as 8
/// hex digits>", then the tear line "--- pelna-stats <version>" and " * Origin: PELNA
/// (<address>)".
Text msgidLine(const SiteConfig& config, std::uint32_t serial);
Text tearLine();
Text originLine(const SiteConfig& config);

/// Writes the lines of `text` as a stored message (of `kind`) from the system into `dir` (a
/// directory prefix ending in its separator), under the next free message number, never
/// over a message already there. The message is written under postScratchName, made
/// durable, and only then renamed to its number (never over an entry there), so no moment
/// leaves part of it under a message's name. Returns the message's path as the file system
/// names it.
Text postMessage(FileSystem& files, Clock& clock, const SiteConfig& config, const Text& dir, const MessageText& text,
                 PostKind kind = PostKind::netmail);
/// The same, for lines at hand.
Text postMessage(FileSystem& files, Clock& clock, const SiteConfig& config, const Text& dir,
                 const std::vector<Text>& lines, PostKind kind = PostKind::netmail);

}  // namespace pelna
