/*
 * Finds the number for the next message by taking the highest one in use, either from a directory
 * listing in a file or from a list of names, and passing it to nextReportNumber. For the listing,
 * listMessages must run first, since the reading step opens the file it leaves and then deletes
 * it.
 */
#include "report/message_number.h"

#include "dos/number_reading.h"
#include "dos/path_parts.h"
#include "dos/text_functions.h"
#include "dos_io/command.h"
#include "maildir/listing.h"
#include "maildir/names.h"

namespace pelna {

double readHighestMessageNumber(FileSlot& file) {
  double highest = 0;
  while (!file.atEnd()) {
    const Text item = file.readItem();
    if (maildir::listedExtension(item) != "MSG") continue;
    const double v = numericValue(maildir::listedBaseColumn(item));
    if (v > highest) highest = v;
  }
  return highest;
}

void listMessages(CommandRunner& commands, const Text& netmailDir) {
  runCommand(commands, maildir::messageListingCommand(netmailDir));
}

double readNextMessageNumberAndDeleteListing(FileSlot& file) {
  file.openForReading(maildir::kListingFile);
  const double highest = readHighestMessageNumber(file);
  file.close();
  file.deleteFile(maildir::kListingFile);
  return maildir::nextReportNumber(highest);
}

double nextMessageNumberAmong(const std::vector<std::string>& names) {
  double highest = 0;
  for (const std::string& name : names) {
    // "netmail/12.msg" is cut to "12.msg" and then to "12", which gives 12.
    const std::string file = lastPathPart(name, "/\\");
    // As a listing shows it: the name's base column before the dot.
    const double v = numericValue(firstChars(file.substr(0, file.find('.')), maildir::kListedBaseWidth));
    if (v > highest) highest = v;
  }
  return maildir::nextReportNumber(highest);
}

}  // namespace pelna
