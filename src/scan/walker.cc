#include "scan/walker.h"

#include <algorithm>

#include "dos/failure.h"

namespace pelna {

namespace {

const Text kEndPattern("\0\x02\0", 3);
const Text kNul(1, '\0');

// One byte from a single-byte read; the end of the file fails with 5.
int readOneByte(FileSlot& file, Text& scratch) {
  file.readBytesInto(1, scratch);
  return charCode(scratch);
}

// The bytes before the next `terminator`, as single-byte reads would take them one by one:
// the end of the file fails with 5 (the code of an empty read), and so does a text that
// would pass the limit.
Text readUpTo(FileSlot& file, char terminator) {
  Text result;
  if (!file.readThrough(terminator, result)) raiseFailure(kIllegalFunctionCall, "read past the end of the packet");
  return result;
}

}  // namespace

Text readNulText(FileSlot& file) { return readUpTo(file, '\0'); }

Text readToCr(FileSlot& file) { return readUpTo(file, '\r'); }

MessageHeader readMessageHeader(FileSlot& file, const Text& userName) {
  MessageHeader h;
  file.seekTo(file.filePosition() + 32);
  h.forUserFlag = readNulText(file) == userName ? 1 : 0;
  readNulText(file);
  readNulText(file);
  h.textStart = file.readBytes(5);
  h.areaTag = readToCr(file);
  return h;
}

void skipToNextMessage(FileSlot& file) {
  Text block, scratch;
  for (;;) {
    const std::int64_t p = file.filePosition();
    const std::int64_t l = file.fileLength();
    if (l - p < 32) {
      file.seekTo(l);
      return;
    }
    if (p > l - 255) {
      file.readBytesInto(static_cast<long>(l - p + 1), block);
      const long k = findText(block, kEndPattern, 1);
      if (k != 0) file.seekTo(p + k + 2);
      return;
    }
    file.readBytesInto(255, block);
    long s = 1;
    for (;;) {
      long k = findText(block, kNul, s);
      if (k == 0) break;
      if (k <= 253) {
        if (block[k] == 2 && block[k + 1] == 0) {
          file.seekTo(p + k + 2);
          return;
        }
        s = k + 1;
        continue;
      }
      if (k == 254) {
        const char last = block[254];
        if (last == 2) {
          if (readOneByte(file, scratch) == 0) return;
          break;
        }
        if (last != 0) break;
        k = 255;
      }
      // The NUL is the block's last byte: the pattern's other two bytes lie after it.
      if (readOneByte(file, scratch) != 2) break;
      if (readOneByte(file, scratch) == 0) return;
      break;
    }
  }
}

bool isEmptyPacket(FileSlot& file) {
  constexpr std::int64_t kEndMarkAt = 59;  // the first byte after the 58-byte header
  const std::int64_t length = file.fileLength();
  if (length < kEndMarkAt + 1) return false;
  Text block;
  file.seekTo(kEndMarkAt);
  file.readBytesInto(2, block);
  if (block != Text(2, '\0')) return false;  // a message's type comes first: the usual case
  for (std::int64_t at = kEndMarkAt + 2; at <= length; at += static_cast<std::int64_t>(block.size())) {
    file.readBytesInto(static_cast<long>(std::min<std::int64_t>(length - at + 1, 4096)), block);
    if (block.empty() || block.find_first_not_of('\0') != Text::npos) return false;
  }
  return true;
}

long walkPacket(FileSlot& file, const Text& userName, AreaTable& areas) {
  if (isEmptyPacket(file)) return 0;
  file.seekTo(61);
  for (long messages = 1;; ++messages) {
    const MessageHeader h = readMessageHeader(file, userName);
    if (upperCase(h.textStart) == "AREA:") {
      tallyArea(areas, h.areaTag, h.forUserFlag);
    } else {
      tallyNetmail(areas, h.forUserFlag);
    }
    skipToNextMessage(file);
    if (file.filePosition() > file.fileLength() - 5) return messages;
  }
}

long scanPacket(FileSlot& file, const Text& name, const Text& userName, AreaTable& areas) {
  file.openForByteAccess(name);
  const long messages = walkPacket(file, userName, areas);
  file.close();
  return messages;
}

}  // namespace pelna
