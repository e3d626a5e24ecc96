#pragma once
// The packet message walker: visits each packed message of a packet and tallies it.

#include "dos/text.h"
#include "dos_io/file_slot.h"
#include "scan/tally.h"

namespace pelna {

/// What the walker learns of one message.
struct MessageHeader {
  float forUserFlag = 0;  ///< 1 when the to-name equals userName
  Text textStart;         ///< the first five bytes of the text
  Text areaTag;           ///< the rest of the first text line
};

/// The bytes up to the next NUL, which is consumed; fails with 5 at the end of the file.
Text readNulText(FileSlot& file);
/// Moves past the next NUL as readNulText does, keeping nothing.
void skipNulText(FileSlot& file);
/// The bytes up to the next CR, which is consumed; fails with 5 at the end of the file.
Text readToCr(FileSlot& file);
/// Standing on a message's +2, reads up to the end of its first text line.
MessageHeader readMessageHeader(FileSlot& file, const Text& userName);
/// Moves past the next end pattern 0, 2, 0, or to the end where no message can follow.
void skipToNextMessage(FileSlot& file);
/// True when the packet open in `file` is its 58-byte header followed by zero bytes alone
/// (at least the end mark 0, 0): a packet that carries no message.
bool isEmptyPacket(FileSlot& file);
/// Walks the packet open in `file`, tallying each message into `areas`; returns how many
/// messages it counted (none for an empty packet).
long walkPacket(FileSlot& file, const Text& userName, AreaTable& areas);
/// Opens the packet `name` for byte access, walks it into `areas` and closes it; how many
/// messages it counted.
long scanPacket(FileSlot& file, const Text& name, const Text& userName, AreaTable& areas);

}  // namespace pelna
