/*
 * Boils each message of a packet down to what the history stores: sizes, posters, origin nets and
 * a 64-bit key that shows up dupes. For a message, TrafficCollector::addMessage finds the area,
 * gets hold of the text, has scanText measure it and find its Origin line, and passes both through
 * readTextFacts to messageKey and originNet. The maps hold indexes into the vectors of the shared
 * PacketTraffic, so those vectors may only grow at their ends while messages are added. Its keys
 * are raw, repeats included, until the collector's destructor has run. packetOrigin stands apart
 * and reads just the packet's header.
 */
#include "scan/traffic_facts.h"

#include <algorithm>
#include <cstring>

#include "dos/little_endian.h"

namespace pelna {

namespace {

// Of a text longer than this (a packet's text has no bound), only its first bytes are read
// for the MSGID, the Origin line and the key; its size is counted whole.
constexpr std::size_t kMostTextBytesRead = 1 << 20;
constexpr std::size_t kChunkBytes = 16 * 1024;  // the rest of a text that the window cuts is read this much at a time
constexpr std::size_t kDateAt = 12, kDateBytes = 20;  // in the fields after the type word

unsigned word(std::string_view bytes, std::size_t at) { return static_cast<unsigned>(littleEndianAt(bytes, at, 2)); }

// For a given `h`, different words always give different results, as the multiplier is odd and the
// xor-shift can be undone. The shift brings high bits down, since a product carries only upwards.
// The order of the words matters.
std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 31);
}

// A 64-bit hash of `bytes` and their count, added to `h`; eight bytes at a time.
std::uint64_t hashBytes(std::uint64_t h, std::string_view bytes) {
  // The size goes in first because the tail is padded with zeros: without it, "a" and "a" followed
  // by a NUL would hash alike.
  h = mix(h, bytes.size());
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    // Copied rather than read through a cast pointer, as the bytes may lie at any alignment. The
    // word, and so the hash, follows the machine's byte order.
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = mix(h, w);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  return mix(h, tail);
}

// Different seeds, so that a key made from a MSGID and one made from names and text start from
// different states.
constexpr std::uint64_t kMsgidSeed = 0x4d534749442d6b65ull, kTextSeed = 0x746578742d6b6579ull;

bool startsWith(std::string_view line, std::string_view head) { return line.substr(0, head.size()) == head; }

// A line as its first bytes tell it, past the LF that may follow the CR before it.
std::string_view lineHead(std::string_view line) {
  while (!line.empty() && line.front() == '\n') line.remove_prefix(1);
  return line;
}

// These lines change as a message passes from system to system, so two copies of one message may
// differ in them. `head` must come from lineHead, or an LF in front would hide the match.
bool isRoutingLine(std::string_view head) {
  return startsWith(head, "SEEN-BY:") || startsWith(head, "\x01SEEN-BY:") || startsWith(head, "\x01PATH:") ||
         startsWith(head, "\x01Via");
}

constexpr std::string_view kMsgidKludge = "\x01MSGID:";

// Reads at most six digits, so `n` stays below 1000000 and cannot overflow before the check
// against 65535. `value` is left alone on failure, but `at` may have moved.
bool readNumber(std::string_view text, std::size_t& at, int& value) {
  const std::size_t from = at;
  long n = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - from < 6) n = n * 10 + (text[at++] - '0');
  if (at == from || n > 65535) return false;
  value = static_cast<int>(n);
  return true;
}

}  // namespace

history::LinkAddress packetOrigin(std::string_view header) {
  history::LinkAddress link;
  if (header.size() < 58) return link;
  link.node = static_cast<int>(word(header, 0));
  link.net = static_cast<int>(word(header, 20));
  link.zone = static_cast<int>(word(header, 34));
  const unsigned capability = word(header, 44), validation = word(header, 40);
  // The validation word must be the capability word with its bytes swapped: 0x0001 is confirmed by
  // 0x0100. Otherwise the type 2+ fields are ignored.
  const bool typeTwoPlus = (capability & 1) != 0 && validation == (((capability & 0xff) << 8) | (capability >> 8));
  if (typeTwoPlus) {
    if (const int zone = static_cast<int>(word(header, 46)); zone != 0) link.zone = zone;
    link.point = static_cast<int>(word(header, 50));
    if (link.point != 0 && link.net == 0xffff) link.net = static_cast<int>(word(header, 38));  // the aux net
  } else if (word(header, 16) == 2) {  // type 2.2: its subversion where type 2 has the baud rate
    link.point = static_cast<int>(word(header, 4));
  }
  return link;
}

// "2:5020/100.7" reads 2, then 5020 after the colon, then 100 after the slash; "5020/100" has no
// colon, so its first number becomes the net. What follows the node is not looked at, and `zone`
// and `net` are written only on success.
bool parseNetAddress(std::string_view text, int& zone, int& net) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  int first = 0, second = 0, node = 0;
  if (!readNumber(text, at, first) || at >= text.size()) return false;
  if (text[at] == ':') {
    ++at;
    if (!readNumber(text, at, second) || at >= text.size()) return false;
  } else {
    second = first;
    first = 0;
  }
  if (text[at] != '/') return false;
  ++at;
  if (!readNumber(text, at, node)) return false;
  zone = first;
  net = second;
  return true;
}

std::size_t scanText(const char* text, std::string_view& originLine) {
  originLine = {};
  for (const char* p = text;;) {
    const char* star = strchrnul(p, '*');
    if (*star == '\0') return static_cast<std::size_t>(star - text);
    p = star + 1;
    // " * Origin:" at the start of a line: after a CR (and the LFs that may follow it) or at
    // the text's start.
    if (star == text || star[-1] != ' ' || std::strncmp(star + 1, " Origin:", 8) != 0) continue;
    // `before` starts at the space in front of the star and steps back over LFs, so that the
    // character ahead of it must be a CR unless the text starts there.
    const char* before = star - 1;
    while (before > text && before[-1] == '\n') --before;
    if (before > text && before[-1] != '\r') continue;
    const char* end = star + 1;
    while (*end != '\0' && *end != '\r') ++end;
    originLine = std::string_view(star - 1, static_cast<std::size_t>(end - star + 1));
    // The search goes on past this line, so a later Origin line replaces an earlier one.
    p = end;
  }
}

TextFacts readTextFacts(std::string_view text, std::string_view origin) {
  TextFacts facts;
  facts.origin = origin;
  // The MSGID first, which most messages give near their start: with it, no hash is needed.
  for (std::size_t at = 0; at < text.size();) {
    const void* cr = std::memchr(text.data() + at, '\r', text.size() - at);
    const std::size_t end = cr == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
    const std::string_view head = lineHead(text.substr(at, end - at));
    at = end + 1;
    if (startsWith(head, kMsgidKludge)) {
      std::string_view value = head.substr(kMsgidKludge.size());
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      facts.msgid = value;
      return facts;
    }
  }
  std::uint64_t h = kTextSeed;
  for (std::size_t at = 0; at < text.size();) {
    const void* cr = std::memchr(text.data() + at, '\r', text.size() - at);
    const std::size_t end = cr == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The LF is skipped only to recognise the line; the hash takes the line as it stands. CRs are
    // not hashed, but each line's size is, so moving a line break changes the result.
    if (!isRoutingLine(lineHead(line))) h = hashBytes(h, line);
  }
  facts.textHash = h;
  return facts;
}

TextFacts readTextFacts(std::string_view text) {
  std::string_view origin;
  scanText(text.data(), origin);
  return readTextFacts(text, origin);
}

bool originNet(const TextFacts& facts, int& zone, int& net) {
  const std::string_view origin = facts.origin;
  // Goes from the last ')' backwards, pairing each with the nearest '(' before it, until one pair
  // holds an address. With "(2:463/68) (not an address)" the second pair fails and the first gives
  // net 463. The test for `close > 0` keeps `close - 1` from wrapping round.
  for (std::size_t close = origin.rfind(')'); close != std::string_view::npos && close > 0;
       close = origin.rfind(')', close - 1)) {
    const std::size_t open = origin.rfind('(', close);
    if (open == std::string_view::npos) break;
    if (parseNetAddress(origin.substr(open + 1, close - open - 1), zone, net)) return true;
    if (open == 0) break;
  }
  return !facts.msgid.empty() && parseNetAddress(facts.msgid, zone, net);
}

std::uint64_t messageKey(const MessageNames& names, const TextFacts& facts) {
  if (!facts.msgid.empty()) return hashBytes(kMsgidSeed, facts.msgid);
  // The min keeps substr from throwing when `fields` is shorter than the date's offset; the date
  // is then empty.
  std::string_view date = std::string_view(names.fields).substr(std::min(names.fields.size(), kDateAt), kDateBytes);
  date = date.substr(0, date.find('\0'));
  std::uint64_t h = hashBytes(kTextSeed, names.from);
  h = hashBytes(h, names.to);
  h = hashBytes(h, names.subject);
  h = hashBytes(h, date);
  return mix(h, facts.textHash);
}

// Sorting puts equal keys of one area side by side, so each needs comparing only with the last one
// kept. Keys 7, 9, 7 of one area become 7, 7, 9: two are kept and one dupe is counted. Since
// `kept` never passes `i`, the vector is packed in place. `out` must outlive the collector.
TrafficCollector::~TrafficCollector() {
  std::vector<history::MessageKey>& keys = out_.keys;
  std::sort(keys.begin(), keys.end(),
            [](const history::MessageKey& a, const history::MessageKey& b) { return a.area != b.area ? a.area < b.area : a.key < b.key; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (kept > 0 && keys[kept - 1].area == keys[i].area && keys[kept - 1].key == keys[i].key) {
      out_.areas[static_cast<std::size_t>(keys[i].area)].dupes += 1;
    } else {
      keys[kept++] = keys[i];
    }
  }
  keys.resize(kept);
}

std::size_t TrafficCollector::BytesHash::operator()(const std::string& bytes) const {
  return static_cast<std::size_t>(hashBytes(0, bytes));
}

int TrafficCollector::areaIndex(bool netmail, const Text& tag) {
  // The first character keeps an echomail area tagged NETMAIL apart from the netmail, which is one
  // area whatever its tag. Tags alike up to the cut share an area.
  key_.assign(1, netmail ? 'n' : 'e');
  if (!netmail) key_.append(tag, 0, history::kMostTrafficTagBytes);
  auto it = areas_.find(key_);
  if (it == areas_.end()) {
    it = areas_.emplace(key_, static_cast<int>(out_.areas.size())).first;
    history::AreaTraffic area;
    area.netmail = netmail;
    area.tag = netmail ? std::string("NETMAIL") : key_.substr(1);
    out_.areas.push_back(std::move(area));
  }
  return it->second;
}

int TrafficCollector::posterIndex(int area, const Text& from) {
  const std::string_view name = std::string_view(from).substr(0, history::kMostPosterNameBytes);
  // Successive messages from one poster skip the lookup. The index test is needed because an empty
  // first name would equal the still empty `lastName_`.
  if (lastNameIndex_ < 0 || name != lastName_) {
    lastName_.assign(name);
    auto it = names_.find(lastName_);
    if (it == names_.end()) it = names_.emplace(lastName_, static_cast<int>(names_.size())).first;
    lastNameIndex_ = it->second;
  }
  // Area in the upper half, name index in the lower, so one poster has a separate count in each
  // area.
  const std::uint64_t where = (static_cast<std::uint64_t>(area) << 32) | static_cast<std::uint32_t>(lastNameIndex_);
  auto it = posters_.find(where);
  if (it == posters_.end()) {
    it = posters_.emplace(where, static_cast<int>(out_.posters.size())).first;
    out_.posters.push_back({area, lastName_, 0});
  }
  return it->second;
}

void TrafficCollector::addMessage(PacketReader& packet, const MessageNames& names, bool netmail, const Text& areaTag,
                                  const AreaTable& table, int row) {
  // The row the tally found stands for its tag while the walk lasts, but for the last row
  // once renamed for an overflow.
  int area = -1;
  if (netmail) {
    if (netmailArea_ < 0) netmailArea_ = areaIndex(true, areaTag);
    area = netmailArea_;
  } else if (row >= 0 && table.areas[static_cast<std::size_t>(row)].name == areaTag) {
    const auto r = static_cast<std::size_t>(row);
    if (r >= areaOfRow_.size()) areaOfRow_.resize(r + 1, -1);
    if (areaOfRow_[r] < 0) areaOfRow_[r] = areaIndex(false, areaTag);
    area = areaOfRow_[r];
  } else {
    area = areaIndex(false, areaTag);
  }
  // The text is read where it lies in the reader's window, or else copied, the rest of it
  // read beside the window, which the walk goes on from.
  const std::int64_t back = packet.offset();
  // The reader is moved only to see the window from the text's start, then put back, since the
  // walk relies on its offset.
  packet.seek(names.textAt);
  const std::string_view view = packet.ahead();
  packet.seek(back);
  std::string_view text, origin;
  std::int64_t bytes = 0;
  const std::size_t length = view.empty() ? 0 : scanText(view.data(), origin);
  if (!view.empty() && length < view.size()) {  // as nearly always
    text = view.substr(0, length);
    bytes = static_cast<std::int64_t>(length);
  } else {
    text_.assign(view.substr(0, kMostTextBytesRead));
    bytes = static_cast<std::int64_t>(view.size());
    chunk_.resize(kChunkBytes);
    // Runs to the NUL or, if none comes, to where peekAt gives no more bytes. `bytes` goes on
    // growing after the copy is full.
    for (std::int64_t at = names.textAt + bytes;;) {
      const std::size_t n = packet.peekAt(at, chunk_.data(), chunk_.size());
      if (n == 0) break;
      const void* nul = std::memchr(chunk_.data(), 0, n);
      const std::size_t piece = nul == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(nul) - chunk_.data());
      bytes += static_cast<std::int64_t>(piece);
      // The inner min keeps the room left from going below zero: with 1040000 bytes copied, 8576
      // of a full chunk still fit, and later chunks add nothing.
      text_.append(chunk_.data(), std::min(piece, kMostTextBytesRead - std::min(kMostTextBytesRead, text_.size())));
      if (nul != nullptr) break;
      at += static_cast<std::int64_t>(n);
    }
    // Scanned again because the first scan saw only the window's part; this also replaces an
    // `origin` that points into the window.
    scanText(text_.c_str(), origin);  // a string ends at a NUL
    text = text_;
  }

  // Taken only now, as areaIndex may have grown the vector and moved its elements.
  history::AreaTraffic& counts = out_.areas[static_cast<std::size_t>(area)];
  counts.messages += 1;
  counts.bytes += bytes;
  const TextFacts facts = readTextFacts(text, origin);
  out_.keys.push_back({area, messageKey(names, facts)});
  int zone = 0, net = 0;
  if (originNet(facts, zone, net)) {
    // Zone and net are each at most 65535, so the three parts cannot overlap: area 1, zone 3, net
    // 633 give 0x100030279.
    const std::uint64_t where = (static_cast<std::uint64_t>(area) << 32) | (static_cast<std::uint64_t>(zone) << 16) |
                                static_cast<std::uint64_t>(net);
    const auto [it, added] = origins_.try_emplace(where, static_cast<int>(out_.origins.size()));
    if (added) out_.origins.push_back({area, zone, net, 0});
    out_.origins[static_cast<std::size_t>(it->second)].messages += 1;
  }
  out_.posters[static_cast<std::size_t>(posterIndex(area, names.from))].messages += 1;
}

}  // namespace pelna
