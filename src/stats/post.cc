#include "stats/post.h"

#include <unistd.h>

#include <cctype>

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
  const auto slash = identity.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : identity.substr(0, slash);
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

Text postMessage(FileSystem& files, Clock& clock, const SiteConfig& config, const Text& netmailDir,
                 const MessageText& text) {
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
  const Text credit(kCreditText);
  std::vector<Text> months(13);
  fillMonthNames(months);
  const Text subject = kStatsSubject;
  try {
    // Whole and durable under the scratch name first, then named: half a message is never
    // left for a tosser to send.
    const ClosedFile written = writeStoredMessage(file, clock, {config, credit, months, subject}, [&] {
      text([&](const Text& line) { file.writeLine(line); });
    });
    const auto slash = written.identity.rfind('/');
    const std::string home = slash == std::string::npos ? "" : written.identity.substr(0, slash + 1);
    // The next free number, and the one after it while another message takes it meanwhile.
    for (double number = nextMessageNumberAmong(files.match(netmailDir + maildir::kMessagePattern));; number += 1) {
      // Named as the file system names a file that pelna creates: in small letters.
      std::string name = reportFileFor(netmailDir, number).fileName;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (files.renameUnlessTaken(written.identity, name)) {
        syncDirectory(files, home + name);
        return home + name;
      }
    }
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
                 const std::vector<Text>& lines) {
  return postMessage(files, clock, config, netmailDir, [&](const std::function<void(const Text&)>& line) {
    for (const Text& l : lines) line(l);
  });
}

}  // namespace pelna
