// Packet bytes in, the area table out. The walk is checked against a plain model of the
// rule that reads one byte at a time (names, the first line, the end search in 255-byte
// blocks), and walking ahead into a tally of its own and merging must give the same table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "testing/memory_platform.h"
#include "scan/parallel_scan.h"
#include "scan/walker.h"

namespace {

// The walk as the rule states it, over the bytes in memory, with no read-ahead; nullopt
// where the walk meets damage.
struct Model {
  std::string_view p;
  // Can pass the end of `p`, as walk() adds 32 unchecked; left() is then negative, and byte() and
  // peek() give -1 without moving.
  std::int64_t at = 0;
  int byte() { return at < static_cast<std::int64_t>(p.size()) ? static_cast<unsigned char>(p[static_cast<std::size_t>(at++)]) : -1; }
  int peek() const { return at < static_cast<std::int64_t>(p.size()) ? static_cast<unsigned char>(p[static_cast<std::size_t>(at)]) : -1; }
  std::int64_t left() const { return static_cast<std::int64_t>(p.size()) - at; }

  // The text up to `end`, which is consumed as well. Exactly kTextLimit bytes are taken when `end`
  // comes next; one byte more, or the packet's end, is damage.
  std::optional<std::string> through(int end) {
    std::string s;
    for (int c; (c = byte()) != end;) {
      if (c < 0 || s.size() >= pelna::kTextLimit) return std::nullopt;
      s += static_cast<char>(c);
    }
    return s;
  }
  // The end search, block by block.
  bool skip() {
    for (;;) {
      // Too little is left to search: moving to the last byte makes walk() stop there, and well.
      if (left() <= 32) {
        at = static_cast<std::int64_t>(p.size()) - 1;
        return true;
      }
      if (left() < 256) {
        const std::size_t e = p.substr(static_cast<std::size_t>(at)).find(std::string_view("\0\x02\0", 3));
        // With no end marker the position becomes the packet's end, so this too ends the walk
        // well, not as damage.
        at = e == std::string_view::npos ? static_cast<std::int64_t>(p.size()) : at + static_cast<std::int64_t>(e) + 3;
        return true;
      }
      const std::int64_t start = at;
      at += 255;
      for (std::int64_t k = start; k < start + 255; ++k) {
        if (p[static_cast<std::size_t>(k)] != 0) continue;
        if (k + 2 < start + 255) {
          if (p[static_cast<std::size_t>(k + 1)] == 2 && p[static_cast<std::size_t>(k + 2)] == 0) {
            at = k + 3;
            return true;
          }
          continue;
        }
        // The zero is the block's last byte but one. A 2 after it needs one byte from beyond the
        // block; another zero may itself start the marker and falls through to the reads below.
        if (k + 2 == start + 255) {
          const char last = p[static_cast<std::size_t>(k + 1)];
          if (last == 2) {
            const int c = byte();
            if (c < 0) return false;
            if (c == 0) return true;
            break;
          }
          if (last != 0) break;
        }
        // Bytes read beyond the block stay consumed when they do not match, and the next block
        // starts after them. With a zero ending the block and 0 2 0 following, the first of these
        // is taken here, the search resumes at the 2, and that marker is passed over. The scan
        // must agree, or the tables differ.
        const int c = byte();
        if (c < 0) return false;
        if (c != 2) break;
        const int d = byte();
        if (d < 0) return false;
        if (d == 0) return true;
        break;
      }
    }
  }
  std::optional<pelna::AreaTable> walk(const std::string& user) {
    pelna::AreaTable t = pelna::AreaTable::countsOnly();
    // Zeros from offset 58 to the end mean a packet without messages; a shorter one fails below at
    // its first text.
    if (p.size() >= 60 && p.substr(58).find_first_not_of('\0') == std::string_view::npos) return t;
    at = 60;
    for (;;) {
      at += 32;
      const auto to = through(0);
      if (!to || !through(0) || !through(0)) return std::nullopt;
      std::string start;
      while (start.size() < 5 && peek() > 0) start += static_cast<char>(byte());
      std::string tag;
      // Any first line of five bytes or more is read to its CR or zero, so an overlong one is
      // damage in netmail too.
      if (start.size() == 5) {
        for (;;) {
          const int c = peek();
          if (c < 0 || tag.size() > pelna::kTextLimit) return std::nullopt;
          if (c == 0) break;
          ++at;
          if (c == '\r') break;
          tag += static_cast<char>(c);
        }
        if (tag.size() > pelna::kTextLimit) return std::nullopt;
      } else if (peek() < 0) {
        return std::nullopt;
      }
      std::string upper = start;
      for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      if (upper == "AREA:") {
        pelna::tallyArea(t, tag, *to == user);
      } else {
        pelna::tallyNetmail(t, *to == user);
      }
      if (!skip()) return std::nullopt;
      // Five bytes or fewer end the walk. With six left another message is begun, and its 32
      // skipped bytes already lead past the end, which is damage.
      if (at > static_cast<std::int64_t>(p.size()) - 6) return t;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  pelna::testing::MemoryFileSystem files;
  files.put("T.PKT", bytes);
  pelna::AreaTable table = pelna::AreaTable::countsOnly();
  // Stays -1 when the scan throws, so `messages >= 0` below means that the walk ended well.
  long messages = -1;
  try {
    messages = pelna::scanPacket(files, "T.PKT", "Jane Doe", table);
  } catch (const pelna::PacketDamage& f) {
    FUZZ_CHECK(allowedFailure(f, {5}));  // a read past the end, or a name too long for a text
    FUZZ_CHECK(f.atByte >= 0 && f.atByte <= static_cast<std::int64_t>(size));
  }
  FUZZ_CHECK(table.areas.size() <= pelna::AreaTable::kMostAreas);
  std::uint64_t counted = table.netmail.received.value();
  for (const pelna::AreaRow& row : table.areas) {
    FUZZ_CHECK(row.forUser.value() <= row.received.value());
    FUZZ_CHECK(row.name.size() <= pelna::kTextLimit);
    counted += row.received.value();
  }
  const bool overflowed = !table.areas.empty() && table.areas.back().name == pelna::kOverflowName;
  if (messages >= 0) {
    // Once the overflow row is there, the rows may add up to less than the messages walked, so
    // only the upper bound is held.
    FUZZ_CHECK(overflowed ? counted <= static_cast<std::uint64_t>(messages) : counted == static_cast<std::uint64_t>(messages));
    FUZZ_CHECK(messages <= static_cast<long>(size));
  }

  // Gathering the traffic changes nothing of the walk, and accounts for each message counted.
  pelna::AreaTable withTraffic = pelna::AreaTable::countsOnly();
  pelna::history::PacketTraffic traffic;
  long gathered = -1, countedBefore = -1;
  try {
    gathered = pelna::scanPacket(files, "T.PKT", "Jane Doe", withTraffic, &traffic);
  } catch (const pelna::PacketDamage& f) {
    countedBefore = f.countedBefore;
  }
  FUZZ_CHECK((gathered >= 0) == (messages >= 0));
  FUZZ_CHECK(withTraffic.netmail == table.netmail);
  // Compared after damage as well: both scans must have tallied the same rows before they stopped.
  FUZZ_CHECK(withTraffic.areas == table.areas);
  std::int64_t inAreas = 0, dupes = 0, byPoster = 0, byOrigin = 0;
  for (const auto& area : traffic.areas) {
    FUZZ_CHECK(area.tag.size() <= pelna::history::kMostTrafficTagBytes);
    // The first copy of a message is no dupe, so a row of 3 messages has at most 2.
    FUZZ_CHECK(area.dupes < area.messages && area.bytes >= 0 && area.bytes <= static_cast<std::int64_t>(size));
    inAreas += area.messages;
    dupes += area.dupes;
  }
  for (const auto& poster : traffic.posters) {
    FUZZ_CHECK(poster.name.size() <= pelna::history::kMostPosterNameBytes);
    byPoster += poster.messages;
  }
  for (const auto& origin : traffic.origins) byOrigin += origin.messages;
  FUZZ_CHECK(byPoster == inAreas && byOrigin <= inAreas);
  // One key for each distinct message: 5 messages with 2 dupes leave 3 keys.
  FUZZ_CHECK(static_cast<std::int64_t>(traffic.keys.size()) + dupes == inAreas);
  FUZZ_CHECK(inAreas == (gathered >= 0 ? gathered : countedBefore));

  Model model{bytes};
  const std::optional<pelna::AreaTable> want = model.walk("Jane Doe");
  FUZZ_CHECK(want.has_value() == (messages >= 0));
  if (want) {
    FUZZ_CHECK(want->netmail == table.netmail);
    FUZZ_CHECK(want->areas == table.areas);
  }

  const pelna::PacketTally tally = pelna::tallyPacket(files, "T.PKT", "Jane Doe");
  FUZZ_CHECK(!tally.scanned || messages >= 0);  // taken ahead only when the walk in order ends well
  pelna::AreaTable merged = pelna::AreaTable::countsOnly();
  // Declining to scan ahead or to merge is allowed; only a merge that succeeds must give the same
  // table.
  if (tally.scanned && pelna::mergeTally(merged, tally)) {
    FUZZ_CHECK(merged.netmail == table.netmail);
    FUZZ_CHECK(merged.areas == table.areas);
  }
  return 0;
}
