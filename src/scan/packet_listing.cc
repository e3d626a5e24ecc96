/*
 * Has the interpreter write the listing, then collects the packet names from it, so listPackets
 * must come before readPacketListingFile.
 */
#include "scan/packet_listing.h"

#include "dos/text_functions.h"
#include "dos_io/command.h"
#include "maildir/listing.h"
#include "maildir/names.h"

namespace pelna {

std::vector<Text> readPacketNames(FileSlot& file, std::size_t* pastTheList) {
  std::vector<Text> packets;
  std::size_t past = 0;
  while (!file.atEnd()) {
    const Text item = file.readItem();
    if (maildir::listedExtension(item) != "PKT") continue;
    const Text name = joinText(maildir::listedBase(item), ".PKT");
    if (packets.size() >= static_cast<std::size_t>(kPacketListSize)) {
      // Reading goes on past the limit just to count: a listing of 1,003 packets gives 1,000 names
      // and `past` = 3. Items with another extension are in neither number.
      ++past;
      continue;
    }
    packets.push_back(name);
  }
  if (pastTheList != nullptr) *pastTheList = past;
  return packets;
}

void listPackets(CommandRunner& commands) { runCommand(commands, maildir::packetListingCommand()); }

std::vector<Text> readPacketListingFile(FileSlot& file, std::size_t* pastTheList) {
  file.openForReading(maildir::kListingFile);
  std::vector<Text> packets = readPacketNames(file, pastTheList);
  file.close();
  return packets;
}

}  // namespace pelna
