#pragma once
// The traffic a pass's messages make, as the scan collects it packet by packet for the
// history: each packet's link, and per area the messages, their text's bytes, their posters,
// their origin nets and, in the order met, the keys that tell a dupe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelna::history {

/// The most bytes of an area tag the traffic tables keep (area_name.tag); longer tags are cut.
inline constexpr std::size_t kMostTrafficTagBytes = 128;
/// The most bytes of a From name the traffic tables keep (poster.name); longer names are cut.
inline constexpr std::size_t kMostPosterNameBytes = 64;
/// Days a message's key is remembered when PELNA_HISTORY_DUPE_DAYS does not say.
inline constexpr int kDefaultDupeDays = 14;
/// The most days PELNA_HISTORY_DUPE_DAYS may give.
inline constexpr int kMostDupeDays = 3660;

/// A FidoNet address; 0 for a part the packet does not give.
struct LinkAddress {
  int zone = 0;
  int net = 0;
  int node = 0;
  int point = 0;
  bool operator==(const LinkAddress&) const = default;
};

/// One area's messages in one packet.
struct AreaTraffic {
  bool netmail = false;  ///< the netmail; `tag` is then "NETMAIL"
  std::string tag;       ///< at most kMostTrafficTagBytes bytes
  std::int64_t messages = 0;
  std::int64_t bytes = 0;  ///< the messages' text, from its first byte to the NUL that ends it
  std::int64_t dupes = 0;  ///< messages whose key an earlier message of the packet had
};

/// Messages of one From name in one area (an index into PacketTraffic::areas).
struct PosterTraffic {
  int area = 0;
  std::string name;  ///< at most kMostPosterNameBytes bytes
  std::int64_t messages = 0;
};

/// Messages from one origin net in one area.
struct OriginTraffic {
  int area = 0;
  int zone = 0;
  int net = 0;
  std::int64_t messages = 0;
};

/// The key of a message of an area.
struct MessageKey {
  int area = 0;
  std::uint64_t key = 0;
};

/// What one packet brought.
struct PacketTraffic {
  LinkAddress link;  ///< the packet header's origin
  std::vector<AreaTraffic> areas;
  std::vector<PosterTraffic> posters;
  std::vector<OriginTraffic> origins;  ///< only the messages whose origin net is known
  std::vector<MessageKey> keys;        ///< each key once; the packet's other messages with it are `dupes`
};

/// What the pass's packets brought, in packet order, and how long keys are remembered.
struct PassTraffic {
  int dupeDays = kDefaultDupeDays;
  std::vector<PacketTraffic> packets;
};

}  // namespace pelna::history
