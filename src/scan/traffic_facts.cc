#include "scan/traffic_facts.h"

#include <algorithm>
#include <cstring>

#include "dos/little_endian.h"

namespace pelna {

namespace {

// Of a text longer than this (a packet's text has no bound), only its first bytes are read
// for the MSGID, the Origin line and the key; its size is counted whole.
constexpr std::size_t kMostTextBytesRead = 1 << 20;
constexpr std::size_t kDateAt = 12, kDateBytes = 20;  // in the fields after the type word

unsigned word(std::string_view bytes, std::size_t at) { return static_cast<unsigned>(littleEndianAt(bytes, at, 2)); }

std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 31);
}

// A 64-bit hash of `bytes` and their count, added to `h`; eight bytes at a time.
std::uint64_t hashBytes(std::uint64_t h, std::string_view bytes) {
  h = mix(h, bytes.size());
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = mix(h, w);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  return mix(h, tail);
}

constexpr std::uint64_t kMsgidSeed = 0x4d534749442d6b65ull, kTextSeed = 0x746578742d6b6579ull;

bool startsWith(std::string_view line, std::string_view head) { return line.substr(0, head.size()) == head; }

// A line as its first bytes tell it, past the LF that may follow the CR before it.
std::string_view lineHead(std::string_view line) {
  while (!line.empty() && line.front() == '\n') line.remove_prefix(1);
  return line;
}

bool isRoutingLine(std::string_view head) {
  return startsWith(head, "SEEN-BY:") || startsWith(head, "\x01SEEN-BY:") || startsWith(head, "\x01PATH:") ||
         startsWith(head, "\x01Via");
}

constexpr std::string_view kOriginLine = " * Origin:";
constexpr std::string_view kMsgidKludge = "\x01MSGID:";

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

TextFacts readTextFacts(std::string_view text) {
  TextFacts facts;
  std::uint64_t h = kTextSeed;
  std::size_t at = 0;
  while (at < text.size()) {
    const void* cr = std::memchr(text.data() + at, '\r', text.size() - at);
    const std::size_t end = cr == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
    const std::string_view line = text.substr(at, end - at);
    const std::string_view head = lineHead(line);
    at = end + 1;
    if (startsWith(head, kMsgidKludge)) {
      std::string_view value = head.substr(kMsgidKludge.size());
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      facts.msgid = value;
      break;  // the key is the MSGID's: the text needs no hash
    }
    if (startsWith(head, kOriginLine)) facts.origin = head;
    if (!isRoutingLine(head)) h = hashBytes(h, line);
  }
  facts.textHash = h;
  // Past the MSGID only the last Origin line is wanted: its '*' is looked for, a byte that
  // few lines hold, where the walk of every line would cost a call for each.
  for (std::size_t from = std::min(at, text.size()); from < text.size();) {
    const void* star = std::memchr(text.data() + from, '*', text.size() - from);
    if (star == nullptr) break;
    const auto pos = static_cast<std::size_t>(static_cast<const char*>(star) - text.data());
    from = pos + 1;
    if (pos == 0 || text[pos - 1] != ' ' || text.substr(pos + 1, kOriginLine.size() - 2) != kOriginLine.substr(2)) {
      continue;
    }
    std::size_t before = pos - 1;  // the line starts here when a CR, or the text's start, is before it
    while (before > 0 && text[before - 1] == '\n') --before;
    if (before > 0 && text[before - 1] != '\r') continue;
    const void* cr = std::memchr(text.data() + pos, '\r', text.size() - pos);
    const std::size_t end = cr == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
    facts.origin = text.substr(pos - 1, end - pos + 1);
    from = end;
  }
  return facts;
}

bool originNet(const TextFacts& facts, int& zone, int& net) {
  const std::string_view origin = facts.origin;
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
  std::string_view date = std::string_view(names.fields).substr(std::min(names.fields.size(), kDateAt), kDateBytes);
  date = date.substr(0, date.find('\0'));
  std::uint64_t h = hashBytes(kTextSeed, names.from);
  h = hashBytes(h, names.to);
  h = hashBytes(h, names.subject);
  h = hashBytes(h, date);
  return mix(h, facts.textHash);
}

int TrafficCollector::areaIndex(bool netmail, const Text& tag) {
  key_.assign(1, netmail ? 'n' : 'e');
  if (!netmail) key_.append(tag, 0, history::kMostTrafficTagBytes);
  const auto [it, added] = areas_.try_emplace(key_, static_cast<int>(out_.areas.size()));
  if (added) {
    history::AreaTraffic area;
    area.netmail = netmail;
    area.tag = netmail ? std::string("NETMAIL") : key_.substr(1);
    out_.areas.push_back(std::move(area));
  }
  return it->second;
}

void TrafficCollector::addMessage(PacketReader& packet, const MessageNames& names, bool netmail, const Text& areaTag) {
  const int area = areaIndex(netmail, areaTag);
  const std::int64_t back = packet.offset();
  packet.seek(names.textAt);
  std::string_view text;
  std::int64_t bytes = 0;
  text_.clear();
  for (bool first = true;; first = false) {
    const std::string_view view = packet.ahead();
    if (view.empty()) break;
    const void* nul = std::memchr(view.data(), 0, view.size());
    const std::size_t piece = nul == nullptr ? view.size() : static_cast<std::size_t>(static_cast<const char*>(nul) - view.data());
    bytes += static_cast<std::int64_t>(piece);
    if (first && nul != nullptr) {  // the whole text in the reader's window, as nearly always
      text = view.substr(0, piece);
      break;
    }
    text_.append(view.substr(0, std::min(piece, kMostTextBytesRead - std::min(kMostTextBytesRead, text_.size()))));
    if (nul != nullptr) break;
    packet.skip(piece);
  }
  if (text.empty()) text = text_;
  packet.seek(back);

  history::AreaTraffic& counts = out_.areas[static_cast<std::size_t>(area)];
  counts.messages += 1;
  counts.bytes += bytes;
  const TextFacts facts = readTextFacts(text);
  const history::MessageKey key{area, messageKey(names, facts)};
  if (keys_.insert(key).second) {
    out_.keys.push_back(key);
  } else {
    counts.dupes += 1;
  }
  int zone = 0, net = 0;
  if (originNet(facts, zone, net)) {
    const std::uint64_t where = (static_cast<std::uint64_t>(area) << 32) | (static_cast<std::uint64_t>(zone) << 16) |
                                static_cast<std::uint64_t>(net);
    const auto [it, added] = origins_.try_emplace(where, static_cast<int>(out_.origins.size()));
    if (added) out_.origins.push_back({area, zone, net, 0});
    out_.origins[static_cast<std::size_t>(it->second)].messages += 1;
  }
  key_.assign(reinterpret_cast<const char*>(&area), sizeof area);
  key_.append(names.from, 0, history::kMostPosterNameBytes);
  const auto [it, added] = posters_.try_emplace(key_, static_cast<int>(out_.posters.size()));
  if (added) out_.posters.push_back({area, key_.substr(sizeof area), 0});
  out_.posters[static_cast<std::size_t>(it->second)].messages += 1;
}

}  // namespace pelna
