#include "stats/post.h"

#include "dos_io/file_slot.h"
#include "maildir/listing.h"
#include "report/message_number.h"
#include "report/report_message.h"

namespace pelna {

Text postMessage(FileSystem& files, Clock& clock, const SiteConfig& config, const Text& netmailDir,
                 const std::vector<Text>& lines) {
  FileSlot file(files);
  const double number = nextMessageNumberAmong(files.match(netmailDir + maildir::kMessagePattern));
  const Text credit(kCreditText);
  std::vector<Text> months(13);
  fillMonthNames(months);
  const Text subject = kStatsSubject;
  const Text scratch = messageScratchPath(netmailDir);
  try {
    // Whole under its scratch name first: half a message is never left for a tosser to send.
    const ReportFile message = storeMessage(
        file, files, netmailDir, number,
        [&] {
          return writeStoredMessage(file, clock, {config, credit, months, subject}, [&] {
            for (const Text& line : lines) file.writeLine(line);
          });
        },
        [](const ReportFile&, const FileFacts&) {});
    return message.storedAs;
  } catch (...) {
    file.abandon();
    if (files.exists(scratch)) files.removeName(scratch);
    throw;
  }
}

}  // namespace pelna
