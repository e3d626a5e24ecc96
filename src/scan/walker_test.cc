/*
 * Checks the packet walk by feeding it packets built in memory and comparing what it tallies and
 * how it fails. The table rows go through walk(), which stores the bytes as a file, runs
 * walkPacket over them and hands back the counts together with the failure number. Their layouts
 * sit around the walker's limits: the 255-byte search block, the last 32 and 6 bytes of a packet,
 * and names of 32767 bytes. The last two tests call scanPacket instead, to see what a failure
 * carries and what happens when the file is missing.
 */
#include "scan/walker.h"

#include <gtest/gtest.h>

#include "testing/memory_platform.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::bytes;
using testing::packedMessage;
using testing::packet;

const std::string kUser = "Jane Doe";

// A message whose text is `firstLine`, CR and `fill` bytes of filler, so that its ending NUL
// is byte fill + 1 of the first block searched.
std::string filled(const std::string& firstLine, std::size_t fill, const std::string& to = "X") {
  // The search starts just after the CR, on the first filler byte. With fill 254 the NUL is the
  // 255th byte, the last of the block, so the 2, 0 behind it has to be read past the edge; with
  // fill 252 the whole pattern still fits inside.
  return packedMessage(to, firstLine + "\r" + std::string(fill, 'f'));
}

// A text long enough that the search for its end begins with more than 32 bytes left.
const std::string kLongText = "hello\r" + std::string(40, 't');

// Placed after the message under test, it leaves more than 255 bytes to search, so a full block is
// read. Without it skipToNextMessage would take its short-tail branch, which searches all that is
// left at once and meets no block edge.
const std::string kBig = packedMessage("X", "big message\r" + std::string(400, 'b'));

// The defaults are what a walk without damage leaves: failure 0, and damageAt -1, which no offset
// in a file can equal.
struct Outcome {
  std::uint32_t netmail = 0, netmailForUser = 0;
  std::vector<std::pair<Text, std::uint32_t>> areas;  // tag, received
  int failure = 0;
  std::int64_t damageAt = -1;
};

// Runs one packet against a fresh table, so counts cannot carry over from one row to the next. A
// failure that is not a PacketDamage is not caught here and fails the calling test.
Outcome walk(const std::string& bytesOfPacket) {
  testing::MemoryFileSystem files;
  files.put("T.PKT", bytesOfPacket);
  AreaTable table = AreaTable::countsOnly();
  Outcome o;
  PacketReader packet(files, "T.PKT");
  try {
    walkPacket(packet, kUser, table);
  } catch (const PacketDamage& f) {
    o.failure = f.failureNumber;
    o.damageAt = f.atByte;
  }
  // Read after the catch, so a damaged packet still reports what was tallied before the damage: a
  // good netmail followed by a cut-off message gives netmail 1 and failure 5.
  o.netmail = table.netmail.received.value();
  o.netmailForUser = table.netmail.forUser.value();
  // The table's own order is kept, and whole vectors are compared later, so expected areas must be
  // listed in that order.
  for (const AreaRow& row : table.areas) o.areas.emplace_back(row.name, row.received.value());
  return o;
}

TEST(Walker, Cases) {
  // After its first line come 254 fillers, a stray NUL as byte 255 and then the real ending NUL.
  // The stray NUL makes findEndInBlock read one byte past the block; that byte is the ending NUL
  // and not 2, so the search resumes behind it, at the 2, 0, and the pattern is missed. The
  // AREA:LOST message that follows is therefore swallowed, and the row expects two netmails and no
  // area.
  const std::string hidden = packedMessage("X", "first line\r" + std::string(254, 'f') + std::string(1, '\0'));
  struct {
    const char* name;
    // Rows not made with packet() begin with 58 'H' bytes: the walk skips the packet header by its
    // length and does not look at its content.
    std::string packet;
    // A message is tallied once its header and first line are read, before its end is searched. A
    // message cut off in its text's first line therefore adds nothing here, while one that lacks
    // just its ending NUL counts.
    std::uint32_t netmail;
    std::vector<std::pair<Text, std::uint32_t>> areas;
    // 0 for a walk that ends normally. The row pair with 6 and 5 bytes after an end pattern marks
    // the border: at 6 the offset equals length - 6, so another header is tried and fails with 5;
    // at 5 it is greater and the walk stops.
    int failure;
  } rows[] = {
      {"empty packet: header and end mark", std::string(58, 'H') + bytes({0, 0}), 0, {}, 0},
      {"empty packet with zero padding", std::string(58, 'H') + std::string(5000, '\0'), 0, {}, 0},
      {"59-byte packet", std::string(58, 'H') + bytes({0}), 0, {}, 5},
      {"end mark and one more byte", std::string(58, 'H') + bytes({0, 0, 7}), 0, {}, 5},
      {"zero padding with a stray byte at the end: walked, an empty netmail", std::string(58, 'H') + std::string(5000, '\0') + "x",
       1, {}, 0},
      {"too short for the first to-name", std::string(80, 'H'), 0, {}, 5},
      {"one message ending at the end mark", packet({packedMessage(kUser, "hello\r")}), 1, {}, 0},
      {"short messages in the last 255 bytes",
       packet({packedMessage("A", "AREA:ONE\rx\r"), packedMessage("B", "yes, netmail\r"),
               packedMessage("C", "AREA:ONE\rzzzzz\r")}),
       1, {{"ONE", 2}}, 0},
      {"NUL at block byte 254", packet({filled("AREA:ONE", 253), kBig}), 1, {{"ONE", 1}}, 0},
      {"NUL at block byte 255", packet({filled("AREA:ONE", 254), kBig}), 1, {{"ONE", 1}}, 0},
      {"NUL at 253 inside the block", packet({filled("AREA:ONE", 252), kBig}), 1, {{"ONE", 1}}, 0},
      {"NUL at block byte 255 hides the pattern after it",
       packet({hidden, packedMessage("X", "AREA:LOST\r" + std::string(300, 'l')), kBig}), 2, {}, 0},
      {"two NULs then 2, 0 in a block",
       packet({packedMessage("X", "AREA:TWO\r" + std::string(100, 'c') + std::string(1, '\0')), kBig}),
       1, {{"TWO", 1}}, 0},
      {"stray NUL not followed by 2, 0",
       packet({packedMessage("X", "AREA:S\r" + std::string("\0\x02x", 3) + std::string(300, 'c')), kBig}),
       1, {{"S", 1}}, 0},
      {"large texts in many blocks",
       packet({filled("AREA:BIG", 4000), filled("AREA:BIG", 255 * 3), filled("netmail", 1000)}), 1, {{"BIG", 2}}, 0},
      {"AREA: in mixed case keeps the tag's case",
       packet({packedMessage("X", "aReA:Tag\r"), packedMessage("X", "AREA:tag\r")}), 0, {{"Tag", 1}, {"tag", 1}}, 0},
      {"blank after the colon", packet({packedMessage("X", "AREA: ONE \r")}), 0, {{" ONE ", 1}}, 0},
      {"LF before the CR stays in the tag", packet({packedMessage("X", "AREA:ONE\n\rx")}), 0, {{"ONE\n", 1}}, 0},
      {"empty netmail then echomail: each counted on its own",
       packet({packedMessage("X", ""), packedMessage("X", "AREA:ONE\rhi\r"), packedMessage("X", "netmail\r")}),
       2, {{"ONE", 1}}, 0},
      {"short text then echomail", packet({packedMessage("X", "Hi"), packedMessage("X", "AREA:ONE\rhi\r")}), 1, {{"ONE", 1}}, 0},
      {"empty text as the last message", packet({packedMessage("X", "hello\r"), packedMessage("X", "")}), 2, {}, 0},
      {"short text as the last message", packet({packedMessage("X", "hello\r"), packedMessage("X", "Hi")}), 2, {}, 0},
      {"five bytes and the NUL as the last message", packet({packedMessage("X", "hello")}), 1, {}, 0},
      {"AREA: then the NUL is an empty tag", packet({packedMessage("X", "AREA:"), packedMessage("X", "x\r")}), 1, {{"", 1}}, 0},
      {"a lone empty netmail in a packet", packet({packedMessage("X", "")}), 1, {}, 0},
      {"text cut off before any NUL or CR", std::string(58, 'H') + bytes({2, 0}) + std::string(32, 'w') +
                                                 bytes({'X', 0, 'S', 0, 'R', 0}) + "AREA:ON", 0, {}, 5},
      {"text of three bytes cut off", std::string(58, 'H') + bytes({2, 0}) + std::string(32, 'w') +
                                          bytes({'X', 0, 'S', 0, 'R', 0}) + "Hi!", 0, {}, 5},
      {"empty first line is netmail", packet({packedMessage("X", "\rAREA:ONE\r")}), 1, {}, 0},
      {"first line without CR ends at the text's NUL",
       packet({packedMessage("X", "AREA:A"), packedMessage("X", "hello\rworld"), packedMessage("X", "netmail\r")}),
       2, {{"A", 1}}, 0},
      {"first line without CR in the last message", packet({packedMessage("X", "AREA:TAG")}), 0, {{"TAG", 1}}, 0},
      {"6 bytes after an end pattern", std::string(58, 'H') + packedMessage("X", kLongText) + bytes({2, 0}) + "abcdef", 1, {}, 5},
      {"32 bytes after an end pattern", std::string(58, 'H') + packedMessage("X", kLongText) + bytes({2, 0}) + std::string(32, 'z'), 1, {}, 5},
      {"5 bytes after an end pattern", std::string(58, 'H') + packedMessage("X", kLongText) + bytes({2, 0}) + "abcde", 1, {}, 0},
      {"text without NUL to the end",
       std::string(58, 'H') + bytes({2, 0}) + std::string(32, 'w') + bytes({'X', 0, 'S', 0, 'R', 0}) + "AREA:ONE\r" + std::string(40, 'r'),
       0, {{"ONE", 1}}, 0},
      {"byte 26 is ordinary", packet({packedMessage("X", "AREA:\x1a\r")}), 0, {{"\x1a", 1}}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome o = walk(row.packet);
    EXPECT_EQ(o.failure, row.failure);
    EXPECT_EQ(o.netmail, row.netmail);
    EXPECT_EQ(o.areas, row.areas);
  }
}

TEST(Walker, ToNameComparedByteForByte) {
  // Three netmails, of which one matches: a different letter case or a trailing blank makes
  // another name. The fourth message is to the user as well, but its AREA: line sends it to the
  // area's tally, so it must not raise netmailForUser.
  const Outcome o = walk(packet({packedMessage(kUser, "hello a\r"), packedMessage("jane doe", "hello b\r"),
                                 packedMessage(kUser + " ", "hello c\r"), packedMessage(kUser, "AREA:E\r")}));
  EXPECT_EQ(o.netmail, 3);
  EXPECT_EQ(o.netmailForUser, 1);
  ASSERT_EQ(o.areas.size(), 1u);
}

TEST(Walker, NamesAndFirstLinesStopAtTheTextLimit) {
  // Built by hand to control the length of the to-name: type word, 32 fixed bytes, n name bytes,
  // then one-letter names and a short text. The three closing zeros are the text's NUL and the end
  // mark.
  const auto withTo = [](std::size_t n) {
    return std::string(58, 'H') + bytes({2, 0}) + std::string(32, 'w') + std::string(n, 'n') + bytes({0, 'S', 0, 'R', 0}) +
           "hello\r" + bytes({0, 0, 0});
  };
  // The limit applies to the tag alone, because readMessageHeader takes the five bytes of "AREA:"
  // first: 32767 tag bytes pass although the line is 32772 bytes long.
  const auto withTag = [](std::size_t n) { return packet({packedMessage("X", "AREA:" + std::string(n, 't') + "\r")}); };
  struct {
    const char* name;
    std::string packet;
    int failure;
  } rows[] = {
      {"to-name at the limit", withTo(32767), 0},
      {"to-name one past", withTo(32768), 5},
      {"from-name one past", std::string(58, 'H') + bytes({2, 0}) + std::string(32, 'w') + "X" + bytes({0}) +
                                 std::string(32768, 'f') + bytes({0, 'R', 0}) + "hello\r" + bytes({0, 0, 0}),
       5},
      {"area tag at the limit", withTag(32767), 0},
      {"area tag one past", withTag(32768), 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(walk(row.packet).failure, row.failure);
  }
}

TEST(Walker, DamageNamesTheMessageWhereItWasMet) {
  const std::string first = packedMessage("X", "hello\r");
  // The second message has 40 bytes after its type word: 32 are passed as fixed fields and the
  // other 8 hold no NUL, so its to-name runs off the end. Far fewer bytes would not do: with 32 or
  // less left after the first message's line, skipToNextMessage goes to the end and no damage is
  // met.
  const std::string cut = std::string(58, 'H') + first + bytes({2, 0}) + std::string(40, 'z');
  testing::MemoryFileSystem files;
  // Stored in lower case but opened in upper case, so the identity checked below is shown to be
  // the stored name and not the one asked for.
  files.put("t.pkt", cut);
  AreaTable areas;
  try {
    scanPacket(files, "T.PKT", kUser, areas);
    FAIL() << "no damage met";
  } catch (const PacketDamage& damage) {
    EXPECT_EQ(damage.failureNumber, 5);
    // The offset is that of the type word, two bytes before the fields the walker was reading.
    EXPECT_EQ(damage.atByte, static_cast<std::int64_t>(58 + first.size()));
    EXPECT_EQ(damage.reason, "a message ends inside its header");
    EXPECT_EQ(damage.identity, "t.pkt");
  }
}

TEST(Walker, ScanPacketOpensWalksAndCloses) {
  testing::MemoryFileSystem files;
  AreaTable areas;
  files.put("A.PKT", packet({packedMessage("X", "hello\r")}));
  // The result is walkPacket's own message counter and is not read from the table, whose netmail
  // figure is 2 after this one message.
  EXPECT_EQ(scanPacket(files, "A.PKT", kUser, areas), 1);
  EXPECT_EQ(areas.netmail.received, 2);
  // The packet is opened before walkPacket's try block is entered, so the file system's number 53
  // comes through without being turned into a PacketDamage.
  EXPECT_FAILURE(scanPacket(files, "GONE.PKT", kUser, areas), 53);
  EXPECT_FALSE(files.has("GONE.PKT")) << "a missing packet is never created";
}

}  // namespace
}  // namespace pelna
