#pragma once
// The packets to scan, learnt from the listing the command interpreter writes into PELNA.TMP.

#include <vector>

#include "dos/text.h"
#include "dos_io/file_slot.h"
#include "platform/platform.h"

namespace pelna {

/// Most packet names a run collects; further names in a listing are not collected.
inline constexpr int kPacketListSize = 1000;

/// The packet names of the listing in the open file, in listing order, at most
/// kPacketListSize of them; `pastTheList`, when given, receives how many more it names.
std::vector<Text> readPacketNames(FileSlot& file, std::size_t* pastTheList = nullptr);
/// Has the interpreter list *.PKT into PELNA.TMP.
void listPackets(CommandRunner& commands);
/// Opens PELNA.TMP, reads its packet names and closes it; PELNA.TMP stays. `pastTheList`
/// as readPacketNames gives it.
std::vector<Text> readPacketListingFile(FileSlot& file, std::size_t* pastTheList = nullptr);

}  // namespace pelna
