#pragma once
// After the scan, the packets that were listed go, and only they: a packet that arrived
// after the listing, or lay past the list's end, stays for the next run to count.

#include <string>
#include <vector>

#include "dos/text.h"
#include "platform/platform.h"

namespace pelna {

/// Deletes the listed packets, all but those whose `staying` flag is set; the directory is
/// read once. A packet that is already gone is no failure. Gives, for each one that could
/// not be deleted, its name and why.
std::vector<std::string> deleteListedPackets(FileSystem& files, const std::vector<Text>& packets,
                                             const std::vector<bool>& staying);

}  // namespace pelna
