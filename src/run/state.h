#pragma once
// The program-wide state of a run: created at start, filled by the phases.

#include <vector>

#include "dos_io/file_slot.h"
#include "platform/platform.h"
#include "dos_io/screen.h"
#include "dos/text.h"
#include "scan/tally.h"

namespace pelna {

/// The seven values of PELNA.CFG, in the order of its significant lines.
struct SiteConfig {
  Text netNumber;
  Text nodeNumber;
  Text pointNumber;
  Text userName;  ///< at most 36 characters
  Text netmailDir;
  Text inboundDir;
  Text unpackCommand;
};

/// The traps that can be armed.
enum class Trap { none, configTrap, generalTrap, listingTrap, packetTrap, writeTrap };

/// Everything a run holds, from start to end.
struct RunState {
  explicit RunState(Platform& p) : platform(p), file(p.files), screen(p.console) {}
  Platform& platform;
  FileSlot file;   ///< file number 1
  Screen screen;
  Trap errorTrap = Trap::none;  ///< the armed trap
  bool trapRunning = false;     ///< set once a trap has started
  AreaTable areas;
  std::vector<Text> packetList = std::vector<Text>(1001);  ///< slots 1 to packetCount
  float packetCount = 0;
  std::vector<Text> monthNames = std::vector<Text>(13);  ///< slots 1 to 12
  Text creditText;
  SiteConfig config;
  float nextMessageNumber = 0;
  Text reportFileName;
  Text reportPath;
};

}  // namespace pelna
