#include "scan/walker.h"

#include <algorithm>
#include <cstring>

#include "dos/failure.h"
#include "dos/text_functions.h"

namespace pelna {

namespace {

// A packed message: its type word 2, 0, then 32 bytes of addresses, attributes, cost and
// date, the three NUL-ended names, and the text ended by NUL. The next message's type
// follows, so a message ends at the pattern 0, 2, 0.
constexpr int kMessageType = 2;
constexpr std::int64_t kHeaderFields = 32;   // the fixed fields after the type word
constexpr std::int64_t kFirstMessage = 61;   // 1-based: after the 58-byte packet header and a type
constexpr std::int64_t kLastMessageRoom = 5;  // a message needs more than this after its start
constexpr long kBlockSize = 255;              // the end pattern is looked for this many bytes at a time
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

// True when the text starts with "AREA:" in any letter case, as upperCase would compare it.
bool isAreaLine(const Text& textStart) {
  if (textStart.size() != 5 || textStart[4] != ':') return false;
  for (int i = 0; i < 4; ++i) {
    const char c = textStart[static_cast<std::size_t>(i)];
    if (c != "AREA"[i] && c != "area"[i]) return false;
  }
  return true;
}

}  // namespace

Text readNulText(FileSlot& file) { return readUpTo(file, '\0'); }

void skipNulText(FileSlot& file) {
  if (!file.skipThrough('\0')) raiseFailure(kIllegalFunctionCall, "read past the end of the packet");
}

Text readToCr(FileSlot& file) { return readUpTo(file, '\r'); }

namespace {

// The end of the piece of `view` that starts at `from` and ends before `terminator`, or npos
// when the terminator is not in view or the piece would pass the text limit.
std::size_t pieceEnd(std::string_view view, std::size_t from, char terminator) {
  if (from >= view.size()) return std::string_view::npos;
  const void* hit = std::memchr(view.data() + from, terminator, view.size() - from);
  if (hit == nullptr) return std::string_view::npos;
  const auto end = static_cast<std::size_t>(static_cast<const char*>(hit) - view.data());
  return end - from > kTextLimit ? std::string_view::npos : end;
}

// readMessageHeader where the whole header lies in the read-ahead: read in place, with
// what the reads one by one would give; false, with nothing consumed, when it does not.
bool readHeaderInView(FileSlot& file, const Text& userName, MessageHeader& header) {
  const std::string_view view = file.peekAhead();
  const std::size_t to = pieceEnd(view, 0, '\0');
  if (to == std::string_view::npos) return false;
  const std::size_t from = pieceEnd(view, to + 1, '\0');
  if (from == std::string_view::npos) return false;
  const std::size_t subject = pieceEnd(view, from + 1, '\0');
  if (subject == std::string_view::npos || view.size() - (subject + 1) < 5) return false;
  const std::size_t textStart = subject + 1;
  const std::size_t line = pieceEnd(view, textStart + 5, '\r');
  if (line == std::string_view::npos) return false;
  header.forUserFlag = view.substr(0, to) == userName ? 1 : 0;
  header.textStart = Text(view.substr(textStart, 5));
  header.areaTag = Text(view.substr(textStart + 5, line - textStart - 5));
  file.skipAhead(line + 1);
  return true;
}

}  // namespace

MessageHeader readMessageHeader(FileSlot& file, const Text& userName) {
  MessageHeader header;
  file.seekTo(file.filePosition() + kHeaderFields);
  if (readHeaderInView(file, userName, header)) return header;
  header.forUserFlag = readNulText(file) == userName ? 1 : 0;
  skipNulText(file);  // the from-name
  skipNulText(file);  // the subject
  header.textStart = file.readBytes(5);
  header.areaTag = readToCr(file);
  return header;
}

namespace {

// Looks for the end pattern in `block`, read from position `blockStart`; true, with the file
// just after the pattern, when it ends in the block or just after it. The pattern can
// straddle the block's edge: a NUL among the block's last two bytes may be followed by the
// rest of the pattern after the block, so those bytes are read one at a time, and when they
// do not complete it the search goes on after them.
bool findEndInBlock(FileSlot& file, std::string_view block, std::int64_t blockStart) {
  Text scratch;
  for (long from = 1;;) {
    const void* hit = std::memchr(block.data() + from - 1, 0, block.size() - static_cast<std::size_t>(from - 1));
    if (hit == nullptr) return false;
    const long nul = static_cast<const char*>(hit) - block.data() + 1;
    if (nul <= kBlockSize - 2) {
      if (block[nul] == kMessageType && block[nul + 1] == 0) {
        file.seekTo(blockStart + nul + 2);
        return true;
      }
      from = nul + 1;
      continue;
    }
    if (nul == kBlockSize - 1) {
      const char last = block[kBlockSize - 1];
      if (last == kMessageType) return readOneByte(file, scratch) == 0;
      if (last != 0) return false;
      // Another NUL ends the block: the pattern may start there.
    }
    return readOneByte(file, scratch) == kMessageType && readOneByte(file, scratch) == 0;
  }
}

}  // namespace

void skipToNextMessage(FileSlot& file) {
  Text block;
  for (;;) {
    const std::int64_t position = file.filePosition();
    const std::int64_t length = file.fileLength();
    if (length - position < kHeaderFields) {
      file.seekTo(length);
      return;
    }
    if (position > length - kBlockSize) {
      file.readBytesInto(static_cast<long>(length - position + 1), block);
      const long end = findText(block, kEndPattern, 1);
      if (end != 0) file.seekTo(position + end + 2);
      return;
    }
    // Whole blocks in the read-ahead are searched where they lie, and those without a NUL
    // are passed over together: the search of each would end at its edge.
    const std::string_view ahead = file.peekAhead();
    if (ahead.size() < static_cast<std::size_t>(kBlockSize)) {
      file.readBytesInto(kBlockSize, block);
      if (findEndInBlock(file, block, position)) return;
      continue;
    }
    const void* nul = std::memchr(ahead.data(), 0, ahead.size());
    const std::size_t clear = nul == nullptr ? ahead.size() : static_cast<std::size_t>(static_cast<const char*>(nul) - ahead.data());
    const std::int64_t fullBlocksLeft = (length - kBlockSize - position) / kBlockSize + 1;
    const std::int64_t passed = std::min<std::int64_t>(static_cast<std::int64_t>(clear / kBlockSize), fullBlocksLeft);
    if (passed > 0) {
      file.skipAhead(static_cast<std::size_t>(passed * kBlockSize));
      continue;
    }
    file.skipAhead(kBlockSize);
    if (findEndInBlock(file, ahead.substr(0, kBlockSize), position)) return;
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
  file.seekTo(kFirstMessage);
  for (long messages = 1;; ++messages) {
    const MessageHeader header = readMessageHeader(file, userName);
    if (isAreaLine(header.textStart)) {
      tallyArea(areas, header.areaTag, header.forUserFlag);
    } else {
      tallyNetmail(areas, header.forUserFlag);
    }
    skipToNextMessage(file);
    if (file.filePosition() > file.fileLength() - kLastMessageRoom) return messages;
  }
}

long scanPacket(FileSlot& file, const Text& name, const Text& userName, AreaTable& areas) {
  file.openForByteAccess(name);
  const long messages = walkPacket(file, userName, areas);
  file.close();
  return messages;
}

}  // namespace pelna
