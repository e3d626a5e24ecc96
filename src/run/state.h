#pragma once
// The program-wide state of a run: created at start; the run sequence keeps in it what the
// phases return.

#include <vector>

#include "config/config.h"
#include "dos/text.h"
#include "dos_io/file_slot.h"
#include "dos_io/screen.h"
#include "history/traffic.h"
#include "platform/platform.h"
#include "report/report_message.h"
#include "scan/tally.h"

namespace pelna {

/// The traps that can be armed.
enum class Trap { none, configTrap, generalTrap, listingTrap, packetTrap, writeTrap };

/// Everything a run holds, from start to end.
struct RunState {
  explicit RunState(Platform& p) : platform(p), file(p.files), screen(p.console), startedUtc(p.clock.utcSeconds()) {}
  Platform& platform;
  FileSlot file;   ///< file number 1
  Screen screen;
  Trap errorTrap = Trap::none;  ///< the armed trap
  bool trapRunning = false;     ///< set once a trap has started
  int unpackStatus = 0;         ///< the unpack command's exit status
  Text scanning;                ///< the packet being scanned in order
  AreaTable areas;
  std::vector<Text> packets;  ///< the packets found, in listing order
  std::size_t packetsPastTheList = 0;  ///< packets the listing named past the list's end
  std::vector<bool> packetsStaying;    ///< per listed packet: not to be deleted after the scan
  bool mailLeftUncounted = false;      ///< a packet was set aside or left for the next run
  Text reportPath;                     ///< the report's name while it is written, until it is whole
  Text scratchPath;                    ///< the file it is written into meanwhile
  SiteConfig config;
  std::int64_t startedUtc;  ///< when the run started, UTC seconds since 1970
  ReportFile report;        ///< the report file, once created
  bool gatherTraffic = false;  ///< the pass has a history: each message's traffic is noted
  std::vector<history::PacketTraffic> traffic;  ///< per listed packet, when gathered
};

}  // namespace pelna
