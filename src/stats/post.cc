#include "stats/post.h"

#include <unistd.h>

#include <cstdio>

#include "dos/number_reading.h"
#include "dos/path_parts.h"
#include "dos/version.h"

#include "dos_io/file_slot.h"
#include "maildir/listing.h"
#include "report/message_number.h"
#include "report/report_message.h"
#include "report/stored_message_file.h"

namespace pelna {

namespace {

// The directory's entries made durable where the file system lets it; one that refuses to
// be opened or synced leaves that to the file system.
void syncDirectory(FileSystem& files, const std::string& identity) {
  const std::string dir = parentDirectory(identity);
  try {
    if (auto d = files.openExisting(dir)) {
      d->sync();
      d->close();
    }
  } catch (const Failure&) {
  }
}

}  // namespace

Text postScratchName(int processId, int attempt) {
  const std::string n = std::to_string(attempt);
  return "p" + std::to_string(processId) + ".t" + (n.size() < 2 ? "0" : "") + n;
}

Text ftnAddress(const SiteConfig& config) {
  // As the header gives them: the net and node as 16-bit numbers, the point when above 0.
  const auto number = [](const Text& t) { return std::to_string(toInt16(numericValue(t))); };
  Text address = number(config.netNumber) + "/" + number(config.nodeNumber);
  const std::optional<std::int16_t> point = int16IfReadable(config.pointNumber);
  if (point && *point > 0) address += "." + std::to_string(*point);
  return address;
}

Text msgidLine(const SiteConfig& config, std::uint32_t serial) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(serial));
  return "\x01MSGID: " + ftnAddress(config) + " " + hex;
}

Text tearLine() { return "--- pelna-stats " + std::string(kVersion); }

Text originLine(const SiteConfig& config) { return " * Origin: PELNA (" + ftnAddress(config) + ")"; }

Text postMessage(FileSystem& files, Clock& clock, const SiteConfig& config, const Text& netmailDir,
                 const MessageText& text, PostKind kind) {
  FileSlot file(files);
  // A scratch name of this process's own, not pelna's: a pass may be writing its report in
  // the same directory meanwhile. One already there (left by a process of the same number
  // that was killed on its way, or of another PID namespace) is left alone.
  Text scratch;
  for (int attempt = 0;; ++attempt) {
    scratch = netmailDir + postScratchName(static_cast<int>(::getpid()), attempt);
    if (file.openForNewOutput(scratch)) break;
    if (attempt == 99) raiseFailure(kFileAlreadyExists, "already there: " + scratch);
  }
  const Text subject = kStatsSubject;
  const Text all = kEchomailAddressee;
  const bool echo = kind == PostKind::echomail;
  const MessageHeading heading{config, subject,
                               echo ? kLocalAttribute : static_cast<std::uint16_t>(kPrivateAttribute | kLocalAttribute),
                               echo ? &all : nullptr};
  try {
    // Whole and durable under the scratch name first, then named: half a message is never
    // left for a tosser to send.
    const ClosedFile written = writeStoredMessage(file, clock, heading, [&] {
      if (!echo) {
        text([&](const Text& line) { file.writeLine(line); });
        return;
      }
      // The serial of the moment and the process: two posts of one second differ.
      const auto serial = static_cast<std::uint32_t>(clock.utcSeconds()) ^ (static_cast<std::uint32_t>(::getpid()) << 20);
      const auto put = [&](const Text& line) { file.writeText(line + "\r"); };
      put(msgidLine(config, serial));
      text(put);
      put(tearLine());
      put(originLine(config));
    });
    // The next free number, and the one after it while another message takes it meanwhile.
    const ReportFile named = nameStoredMessage(
        files, netmailDir, nextMessageNumberAmong(files.match(netmailDir + maildir::kMessagePattern)), written);
    syncDirectory(files, named.storedAs);
    return named.storedAs;
  } catch (...) {
    // Nor a scratch file behind it.
    file.abandon();
    try {
      if (files.exists(scratch)) files.removeName(scratch);
    } catch (const Failure&) {
    }
    throw;
  }
}

Text postMessage(FileSystem& files, Clock& clock, const SiteConfig& config, const Text& netmailDir,
                 const std::vector<Text>& lines, PostKind kind) {
  return postMessage(
      files, clock, config, netmailDir,
      [&](const std::function<void(const Text&)>& line) {
        for (const Text& l : lines) line(l);
      },
      kind);
}

}  // namespace pelna
