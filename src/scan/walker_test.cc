#include "scan/walker.h"

#include <gtest/gtest.h>

#include "platform/memory_platform.h"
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
  return packedMessage(to, firstLine + "\r" + std::string(fill, 'f'));
}

// A text long enough that the search for its end begins with more than 32 bytes left.
const std::string kLongText = "hello\r" + std::string(40, 't');

const std::string kBig = packedMessage("X", "big message\r" + std::string(400, 'b'));

struct Outcome {
  float netmail = 0, netmailForUser = 0;
  std::vector<std::pair<Text, float>> areas;  // tag, received
  int failure = 0;
};

Outcome walk(const std::string& bytesOfPacket) {
  testing::MemoryFileSystem files;
  files.put("T.PKT", bytesOfPacket);
  FileSlot slot(files);
  AreaTable table;
  Outcome o;
  slot.openForByteAccess("T.PKT");
  try {
    walkPacket(slot, kUser, table);
  } catch (const Failure& f) {
    o.failure = f.failureNumber;
  }
  o.netmail = table.rows[0].received;
  o.netmailForUser = table.rows[0].forUser;
  for (int i = 1; i <= table.areaCount; ++i) o.areas.emplace_back(table.rows[i].name, table.rows[i].received);
  return o;
}

TEST(Walker, Cases) {
  const std::string hidden = packedMessage("X", "first line\r" + std::string(254, 'f') + std::string(1, '\0'));
  struct {
    const char* name;
    std::string packet;
    float netmail;
    std::vector<std::pair<Text, float>> areas;
    int failure;
  } rows[] = {
      {"empty packet: header and end mark", std::string(58, 'H') + bytes({0, 0}), 0, {}, 0},
      {"empty packet with zero padding", std::string(58, 'H') + std::string(5000, '\0'), 0, {}, 0},
      {"59-byte packet", std::string(58, 'H') + bytes({0}), 0, {}, 5},
      {"end mark and one more byte", std::string(58, 'H') + bytes({0, 0, 7}), 0, {}, 5},
      {"zero padding with a stray byte at the end", std::string(58, 'H') + std::string(5000, '\0') + "x", 0, {}, 5},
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
      {"text shorter than five bytes joins the next message",
       packet({packedMessage("X", ""), packedMessage("X", "AREA:ONE\rhi\r"), packedMessage("X", "netmail\r")}),
       2, {}, 0},
      {"short text in the last message", packet({packedMessage("X", "hello\r"), packedMessage("X", "")}), 1, {}, 5},
      {"empty first line is netmail", packet({packedMessage("X", "\rAREA:ONE\r")}), 1, {}, 0},
      {"first line without CR runs into the next message",
       packet({packedMessage("X", "AREA:A"), packedMessage("X", "hello\rworld"), packedMessage("X", "netmail\r")}),
       1, {{Text("A") + bytes({0, 2, 0, 1, 0, 100, 0, 0x9C, 0x13, 0x9C, 0x13, 0, 0, 0, 0}) +
                "07 Mar 95  14:05:09" + bytes({0}) + "X" + bytes({0}) + "Sender" + bytes({0}) + "Re" +
                bytes({0}) + "hello", 1}}, 0},
      {"first line without CR in the last message", packet({packedMessage("X", "AREA:A")}), 0, {}, 5},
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
  const Outcome o = walk(packet({packedMessage(kUser, "hello a\r"), packedMessage("jane doe", "hello b\r"),
                                 packedMessage(kUser + " ", "hello c\r"), packedMessage(kUser, "AREA:E\r")}));
  EXPECT_EQ(o.netmail, 3);
  EXPECT_EQ(o.netmailForUser, 1);
  ASSERT_EQ(o.areas.size(), 1u);
}

TEST(Walker, OverlongNameFailsInsteadOfGrowing) {
  const Outcome o = walk(std::string(58, 'H') + bytes({2, 0}) + std::string(32, 'w') + std::string(40000, 'n'));
  EXPECT_EQ(o.failure, 5);
}

TEST(Walker, ScanPacketOpensWalksAndCloses) {
  testing::MemoryFileSystem files;
  FileSlot file(files);
  AreaTable areas;
  files.put("A.PKT", packet({packedMessage("X", "hello\r")}));
  EXPECT_EQ(scanPacket(file, "A.PKT", kUser, areas), 1);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(areas.rows[0].received, 1);
  EXPECT_FAILURE(scanPacket(file, "GONE.PKT", kUser, areas), 5);
}

}  // namespace
}  // namespace pelna
