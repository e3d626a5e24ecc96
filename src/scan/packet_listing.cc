#include "scan/packet_listing.h"

#include "dos/text_functions.h"
#include "dos_io/command.h"

namespace pelna {

std::vector<Text> readPacketNames(FileSlot& file, std::size_t* pastTheList) {
  std::vector<Text> packets;
  std::size_t past = 0;
  while (!file.atEnd()) {
    const Text item = file.readItem();
    if (middleChars(item, 10, 3) != "PKT") continue;
    const Text name = joinText(firstChars(item, findText(item, " ", 1) - 1), ".PKT");
    if (packets.size() >= static_cast<std::size_t>(kPacketListSize)) {
      ++past;
      continue;
    }
    packets.push_back(name);
  }
  if (pastTheList != nullptr) *pastTheList = past;
  return packets;
}

void listPackets(CommandRunner& commands) { runCommand(commands, "DIR *.PKT >PELNA.TMP"); }

std::vector<Text> readPacketListingFile(FileSlot& file, std::size_t* pastTheList) {
  file.openForReading("PELNA.TMP");
  std::vector<Text> packets = readPacketNames(file, pastTheList);
  file.close();
  return packets;
}

}  // namespace pelna
