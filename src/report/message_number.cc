#include "report/message_number.h"

#include "dos/number_reading.h"
#include "dos/number_text.h"
#include "dos/text_functions.h"
#include "dos_io/command.h"

namespace pelna {

namespace {

// 1.msg is the tosser's high-water mark, never a message of ours.
float numberAfter(float highest) { return highest + 1 < kFirstReportNumber ? kFirstReportNumber : highest + 1; }

}  // namespace

float readHighestMessageNumber(FileSlot& file) {
  float highest = 0;
  while (!file.atEnd()) {
    const Text item = file.readItem();
    if (middleChars(item, 10, 3) != "MSG") continue;
    const double v = numericValue(firstChars(item, 8));
    if (v > highest) highest = static_cast<float>(v);
  }
  return highest;
}

Text reportFileNameFor(float messageNumber) {
  const Text digits = numberText(messageNumber);
  return joinText(lastChars(digits, static_cast<long>(digits.size()) - 1), ".MSG");
}

void listMessages(CommandRunner& commands, const Text& netmailDir) {
  runCommand(commands, joinText(joinText("DIR ", netmailDir), "*.MSG >PELNA.TMP"));
}

float readNextMessageNumberAndDeleteListing(FileSlot& file) {
  file.openForReading("PELNA.TMP");
  const float highest = readHighestMessageNumber(file);
  file.close();
  file.deleteFile("PELNA.TMP");
  return numberAfter(highest);
}

float nextMessageNumberAmong(const std::vector<std::string>& names) {
  float highest = 0;
  for (const std::string& name : names) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    // As a listing shows it: the name's first 8 characters before the dot.
    const double v = numericValue(firstChars(file.substr(0, file.find('.')), 8));
    if (v > highest) highest = static_cast<float>(v);
  }
  return numberAfter(highest);
}

}  // namespace pelna
