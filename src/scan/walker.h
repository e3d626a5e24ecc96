#pragma once
// The packet message walker: visits each packed message of a packet and tallies it.

#include <cstdint>
#include <string>

#include "dos/failure.h"
#include "dos/text.h"
#include "platform/platform.h"
#include "scan/packet_reader.h"
#include "scan/tally.h"
#include "scan/traffic_facts.h"

namespace pelna {

/// What the walker learns of one message.
struct MessageHeader {
  bool forUser = false;  ///< the to-name equals userName
  Text textStart;        ///< the text's first five bytes, fewer where its NUL comes first
  Text areaTag;          ///< the rest of the first text line, up to its CR or the text's NUL
};

/// A packet that was opened but could not be read to its end: the failure number of the
/// read, where the damaged message begins and what was wrong with it.
struct PacketDamage : Failure {
  PacketDamage(int number, std::string packetIdentity, std::int64_t at, std::string why);
  std::string identity;  ///< the file the damage was met in
  std::int64_t atByte;   ///< offset of the damaged message, from 0
  std::string reason;    ///< what was wrong, for the sysop's log
  long countedBefore = 0;  ///< the messages before the damage, counted as a tosser salvages them
};

/// Standing on a message's +2, reads up to the end of its first text line; the NUL that
/// ends the text is left unread. Fails (5) where the file ends first. With `names`, also
/// keeps the header's fields, its names and where its text starts.
MessageHeader readMessageHeader(PacketReader& packet, const Text& userName, MessageNames* names = nullptr);
/// Moves past the next end pattern 0, 2, 0, or to the end where no message can follow.
void skipToNextMessage(PacketReader& packet);
/// Walks the packet from its start, tallying each message into `areas`; how many messages
/// it counted. A packet whose header is followed by zero bytes alone (at least the end mark
/// 0, 0) counts none. Fails with PacketDamage, the messages before the damage left counted.
/// With `traffic`, each message counted is also noted there for the history.
long walkPacket(PacketReader& packet, const Text& userName, AreaTable& areas,
                history::PacketTraffic* traffic = nullptr);
/// Opens the packet `name` for reading, walks it into `areas` (and `traffic`, when given)
/// and closes it; how many messages it counted. A failure to open is the file system's; any
/// later one is a PacketDamage.
long scanPacket(DosFileSystem& files, const Text& name, const Text& userName, AreaTable& areas,
                history::PacketTraffic* traffic = nullptr);

}  // namespace pelna
