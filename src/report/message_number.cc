#include "report/message_number.h"

#include "dos/number_reading.h"
#include "dos/number_text.h"
#include "dos/text_functions.h"
#include "dos_io/command.h"
#include "maildir/listing.h"
#include "maildir/names.h"

namespace pelna {

float readHighestMessageNumber(FileSlot& file) {
  float highest = 0;
  while (!file.atEnd()) {
    const Text item = file.readItem();
    if (maildir::listedExtension(item) != "MSG") continue;
    const double v = numericValue(maildir::listedBaseColumn(item));
    if (v > highest) highest = static_cast<float>(v);
  }
  return highest;
}

void listMessages(CommandRunner& commands, const Text& netmailDir) {
  runCommand(commands, maildir::messageListingCommand(netmailDir));
}

float readNextMessageNumberAndDeleteListing(FileSlot& file) {
  file.openForReading(maildir::kListingFile);
  const float highest = readHighestMessageNumber(file);
  file.close();
  file.deleteFile(maildir::kListingFile);
  return maildir::nextReportNumber(highest);
}

}  // namespace pelna
