#pragma once
// The facts of each message that the traffic history keeps, gathered while a packet is
// walked: which link brought it (the packet header's origin), its area, its text's size, its
// poster, its origin net and the key that tells a dupe. Only a pass with a history gathers
// them.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/text.h"
#include "history/traffic.h"
#include "scan/packet_reader.h"
#include "scan/tally.h"

namespace pelna {

/// The origin address of a packet from its 58-byte header: zone and point from the type 2+
/// fields when its capability word says so (FSC-0039, FSC-0048's net from the aux net), the
/// point of a type 2.2 header, else the zone at offset 34; net and node as listed.
history::LinkAddress packetOrigin(std::string_view header);

/// The net of an address as FidoNet writes it ("2:5020/100.7@fidonet"): false when `text`
/// does not start with net/node (the zone before a colon may be missing: zone 0).
bool parseNetAddress(std::string_view text, int& zone, int& net);

/// What a message's text says for the history: the MSGID kludge's value (empty when it has
/// none), the last ` * Origin:` line, and a hash of the text without its SEEN-BY, PATH and Via
/// lines.
struct TextFacts {
  std::string_view msgid;
  std::string_view origin;
  std::uint64_t textHash = 0;
};

/// Reads `text` (from its first byte to the NUL, which is not part of it) for TextFacts; the
/// views point into `text`. The byte just past `text` must be readable and 0.
TextFacts readTextFacts(std::string_view text);

/// The length of the text at `text` up to its first NUL, which must come, and its last
/// ` * Origin:` line, found by its '*' in the same scan (empty when it has none).
std::size_t scanText(const char* text, std::string_view& originLine);

/// The MSGID and the hash of what readTextFacts reads, but for the Origin line, which
/// `origin` gives.
TextFacts readTextFacts(std::string_view text, std::string_view origin);

/// The origin net of a message: the last address in parentheses of its Origin line, else
/// its MSGID's address; false when neither gives one.
bool originNet(const TextFacts& facts, int& zone, int& net);

/// A message's header as the history needs it.
struct MessageNames {
  Text fields;   ///< the 32 bytes after the type word: addresses, attributes, cost, date
  Text to;
  Text from;
  Text subject;
  std::int64_t textAt = 0;  ///< the offset of the text's first byte
};

/// The key of a message: a hash of its MSGID's value, or without one of its names, date and
/// text as `facts` has it.
std::uint64_t messageKey(const MessageNames& names, const TextFacts& facts);

/// Gathers one packet's traffic into a history::PacketTraffic.
class TrafficCollector {
 public:
  explicit TrafficCollector(history::PacketTraffic& out) : out_(out) {}
  /// Leaves each key in `out.keys` once, in the order of area and key, and counts its other
  /// messages as dupes of their area: also when the walk ends at damage.
  ~TrafficCollector();
  TrafficCollector(const TrafficCollector&) = delete;
  TrafficCollector& operator=(const TrafficCollector&) = delete;
  /// Notes the message just counted: its names, its area (`netmail`, else `areaTag`, which
  /// was counted in row `row` of `table`, -1 for none), its text read from `packet` at
  /// names.textAt up to the NUL; the packet's offset is kept.
  void addMessage(PacketReader& packet, const MessageNames& names, bool netmail, const Text& areaTag,
                  const AreaTable& table, int row);

 private:
  struct BytesHash {
    std::size_t operator()(const std::string& bytes) const;
  };
  int areaIndex(bool netmail, const Text& tag);
  int posterIndex(int area, const Text& from);
  std::vector<int> areaOfRow_;  // the area of each row of the table the walk counts into, -1: not yet known
  int netmailArea_ = -1;
  std::unordered_map<std::string, int, BytesHash> names_;  // From names, cut
  std::string lastName_;
  int lastNameIndex_ = -1;
  history::PacketTraffic& out_;
  std::unordered_map<std::string, int, BytesHash> areas_;
  std::unordered_map<std::uint64_t, int> posters_;  // area and name index -> index in out_.posters
  std::unordered_map<std::uint64_t, int> origins_;

  std::string text_;  // a text that lies across the reader's window, copied
  std::string chunk_;
  std::string key_;
};

}  // namespace pelna
