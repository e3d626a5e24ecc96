#include "scan/walker.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "dos/text_functions.h"

namespace pelna {

namespace {

// A packed message: its type word 2, 0, then 32 bytes of addresses, attributes, cost and
// date, the three NUL-ended names, and the text ended by NUL. The next message's type
// follows, so a message ends at the pattern 0, 2, 0.
constexpr int kMessageType = 2;
constexpr std::int64_t kTypeWord = 2;
constexpr std::int64_t kHeaderFields = 32;   // the fixed fields after the type word
constexpr std::int64_t kPacketHeader = 58;
constexpr std::int64_t kLastMessageRoom = 6;  // a message needs at least this many bytes after its start
constexpr std::int64_t kBlockSize = 255;      // the end pattern is looked for this many bytes at a time
constexpr std::size_t kTextStart = 5;
const Text kEndPattern("\0\x02\0", 3);

// What the walk met that a packet cannot hold; walkPacket says where the message began.
struct Damage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void damaged(const char* why) { throw Damage(why); }

// True when the text starts with "AREA:" in any letter case, as upperCase would compare it.
bool isAreaLine(const Text& textStart) {
  if (textStart.size() != 5 || textStart[4] != ':') return false;
  for (int i = 0; i < 4; ++i) {
    const char c = textStart[static_cast<std::size_t>(i)];
    if (c != "AREA"[i] && c != "area"[i]) return false;
  }
  return true;
}

// One byte of a boundary read of the end search; the end of the file is damage.
int boundaryByte(PacketReader& packet) {
  const int c = packet.readByte();
  if (c < 0) damaged("the packet ends inside the mark between two messages");
  return c;
}

}  // namespace

PacketDamage::PacketDamage(int number, std::string packetIdentity, std::int64_t at, std::string why)
    : Failure(number, "damaged at byte " + std::to_string(at) + ": " + why),
      identity(std::move(packetIdentity)), atByte(at), reason(std::move(why)) {}

MessageHeader readMessageHeader(PacketReader& packet, const Text& userName, MessageNames* names) {
  MessageHeader header;
  const char* const inHeader = "a message ends inside its header";
  if (names == nullptr) {
    packet.seek(packet.offset() + kHeaderFields);
  } else {
    packet.read(kHeaderFields, names->fields);
    names->from.clear();
    names->subject.clear();
  }
  Text name;
  if (!packet.readThrough('\0', &name)) damaged(inHeader);
  header.forUser = name == userName;
  if (!packet.readThrough('\0', names == nullptr ? nullptr : &names->from)) damaged(inHeader);
  if (!packet.readThrough('\0', names == nullptr ? nullptr : &names->subject)) damaged(inHeader);
  if (names != nullptr) {
    names->to = std::move(name);
    names->textAt = packet.offset();
  }
  packet.readBeforeNul(kTextStart, header.textStart);
  if (header.textStart.size() == kTextStart && packet.readLine(header.areaTag) != LineEnd::end) return header;
  if (header.textStart.size() < kTextStart && !packet.ahead().empty()) return header;  // the text's NUL
  damaged("a message's first line runs to the end of the packet");
}

namespace {

// Looks for the end pattern in `block`, read from offset `blockStart`; true, with the packet
// just after the pattern, when it ends in the block or just after it. The pattern can
// straddle the block's edge: a NUL among the block's last two bytes may be followed by the
// rest of the pattern after the block, so those bytes are read one at a time, and when they
// do not complete it the search goes on after them.
bool findEndInBlock(PacketReader& packet, std::string_view block, std::int64_t blockStart) {
  for (std::size_t from = 0;;) {
    const void* hit = std::memchr(block.data() + from, 0, block.size() - from);
    if (hit == nullptr) return false;
    const auto nul = static_cast<std::size_t>(static_cast<const char*>(hit) - block.data());
    if (nul + 2 < block.size()) {
      if (block[nul + 1] == kMessageType && block[nul + 2] == 0) {
        packet.seek(blockStart + static_cast<std::int64_t>(nul) + 3);
        return true;
      }
      from = nul + 1;
      continue;
    }
    if (nul + 2 == block.size()) {
      const char last = block[nul + 1];
      if (last == kMessageType) return boundaryByte(packet) == 0;
      if (last != 0) return false;
      // Another NUL ends the block: the pattern may start there.
    }
    return boundaryByte(packet) == kMessageType && boundaryByte(packet) == 0;
  }
}

}  // namespace

void skipToNextMessage(PacketReader& packet) {
  Text block;
  for (;;) {
    const std::int64_t at = packet.offset();
    const std::int64_t left = packet.length() - at;
    if (left <= kHeaderFields) {
      packet.seek(packet.length() - 1);
      return;
    }
    if (left < kBlockSize + 1) {
      packet.read(static_cast<std::size_t>(left), block);
      const std::size_t end = std::string_view(block).find(kEndPattern);
      if (end != std::string_view::npos) packet.seek(at + static_cast<std::int64_t>(end) + 3);
      return;
    }
    // Whole blocks in the read-ahead are searched where they lie, and those without a NUL
    // are passed over together: the search of each would end at its edge.
    const std::string_view ahead = packet.ahead();
    if (ahead.size() < static_cast<std::size_t>(kBlockSize)) {
      packet.read(kBlockSize, block);
      if (findEndInBlock(packet, block, at)) return;
      continue;
    }
    const void* nul = std::memchr(ahead.data(), 0, ahead.size());
    const std::size_t clear = nul == nullptr ? ahead.size() : static_cast<std::size_t>(static_cast<const char*>(nul) - ahead.data());
    const std::int64_t fullBlocksLeft = (left - 1) / kBlockSize;
    const std::int64_t passed = std::min<std::int64_t>(static_cast<std::int64_t>(clear) / kBlockSize, fullBlocksLeft);
    if (passed > 0) {
      packet.skip(static_cast<std::size_t>(passed * kBlockSize));
      continue;
    }
    packet.skip(kBlockSize);
    if (findEndInBlock(packet, ahead.substr(0, kBlockSize), at)) return;
  }
}

namespace {

// True when the packet carries no message: its header, then zero bytes alone.
bool isEmptyPacket(PacketReader& packet) {
  if (packet.length() < kPacketHeader + 2) return false;
  Text block;
  packet.seek(kPacketHeader);
  packet.read(2, block);
  if (block != Text(2, '\0')) return false;  // a message's type comes first: the usual case
  while (packet.offset() < packet.length()) {
    packet.read(4096, block);
    if (block.find_first_not_of('\0') != Text::npos) return false;
  }
  return true;
}

}  // namespace

long walkPacket(PacketReader& packet, const Text& userName, AreaTable& areas, history::PacketTraffic* traffic) {
  std::int64_t messageStart = 0;
  long counted = 0;
  try {
    if (packet.length() < kPacketHeader) damaged("the packet is shorter than its 58-byte header");
    messageStart = kPacketHeader;
    std::optional<TrafficCollector> collector;
    MessageNames names;
    if (traffic != nullptr) {
      Text header;
      packet.seek(0);
      packet.read(kPacketHeader, header);
      traffic->link = packetOrigin(header);
      collector.emplace(*traffic);
    }
    if (isEmptyPacket(packet)) return 0;
    packet.seek(kPacketHeader + kTypeWord);
    for (long messages = 1;; ++messages) {
      messageStart = packet.offset() - kTypeWord;
      const MessageHeader header = readMessageHeader(packet, userName, collector ? &names : nullptr);
      const bool echomail = isAreaLine(header.textStart);
      int row = -1;
      if (echomail) {
        row = tallyArea(areas, header.areaTag, header.forUser);
      } else {
        tallyNetmail(areas, header.forUser);
      }
      counted = messages;
      if (collector) collector->addMessage(packet, names, !echomail, header.areaTag, areas, row);
      skipToNextMessage(packet);
      if (packet.offset() > packet.length() - kLastMessageRoom) return messages;
    }
  } catch (const Damage& damage) {
    PacketDamage failure(kIllegalFunctionCall, packet.identity(), messageStart, damage.what());
    failure.countedBefore = counted;
    throw failure;
  } catch (const Failure& failure) {
    PacketDamage damage(failure.failureNumber, packet.identity(), messageStart,
                        failure.where + " (" + failureText(failure.failureNumber) + ")");
    damage.countedBefore = counted;
    throw damage;
  }
}

long scanPacket(DosFileSystem& files, const Text& name, const Text& userName, AreaTable& areas,
                history::PacketTraffic* traffic) {
  PacketReader packet(files, name);
  return walkPacket(packet, userName, areas, traffic);
}

}  // namespace pelna
