#include "stats/post.h"

#include "dos_io/file_slot.h"
#include "maildir/listing.h"
#include "report/message_number.h"
#include "report/report_message.h"

namespace pelna {

Text postMessage(FileSystem& files, Clock& clock, const SiteConfig& config, const Text& netmailDir,
                 const std::vector<Text>& lines) {
  FileSlot file(files);
  const float number = nextMessageNumberAmong(files.match(netmailDir + maildir::kMessagePattern));
  const ReportFile message = createReportFile(file, netmailDir, number);
  const Text credit(kCreditText);
  std::vector<Text> months(13);
  fillMonthNames(months);
  const Text subject = kStatsSubject;
  try {
    writeStoredMessage(file, clock, {config, credit, months, subject}, [&] {
      for (const Text& line : lines) file.writeLine(line);
    });
  } catch (...) {
    // Half a message is never left for a tosser to send.
    file.abandon();
    files.removeName(message.path);
    throw;
  }
  // The name as the file system holds it.
  const std::vector<std::string> stored = files.match(message.path);
  return stored.size() == 1 ? Text(stored.front()) : message.path;
}

}  // namespace pelna
