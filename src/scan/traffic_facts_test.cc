/*
 * Checks the traffic facts at two levels. The first three tests call the parsing and key functions
 * directly on made-up headers and texts; the last two walk whole packets from an in-memory file
 * system through scanPacket and look at the PacketTraffic it fills. Expected indexes follow the
 * order in which areas and origins are first met, so reordering the messages of a packet changes
 * them.
 */
#include "scan/traffic_facts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dos/little_endian.h"
#include "platform/platform.h"
#include "scan/walker.h"
#include "testing/memory_platform.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

// A 58-byte packet header with `words` (offset, value) set and every other byte 0.
std::string header(std::initializer_list<std::pair<std::size_t, unsigned>> words) {
  // Overwrites two bytes in place for each pair, so the header keeps its 58 bytes, the least that
  // packetOrigin accepts.
  std::string h(58, '\0');
  for (const auto& [at, value] : words) h.replace(at, 2, littleEndianBytes(value, 2));
  return h;
}

TEST(TrafficFacts, ThePacketsOriginAddress) {
  // In the type 2+ rows, 0x0100 at offset 40 is the byte-swapped copy of 0x0001 at 44. The
  // unconfirmed row has 0x0001 in both places, so its zone 3 and point 7 are passed over for the
  // zone 2 at offset 34 and point 0. The aux net row needs both a point and net 0xffff to take
  // 5020 from offset 38.
  const struct {
    const char* name;
    std::string header;
    history::LinkAddress want;
  } cases[] = {
      {"type 2 without a zone", header({{0, 68}, {20, 463}}), {0, 463, 68, 0}},
      {"type 2 with its zone", header({{0, 68}, {20, 463}, {34, 2}}), {2, 463, 68, 0}},
      {"type 2+", header({{0, 100}, {20, 5020}, {34, 1}, {40, 0x0100}, {44, 0x0001}, {46, 2}, {50, 7}}),
       {2, 5020, 100, 7}},
      {"type 2+ of a point: the aux net", header({{0, 100}, {20, 0xffff}, {38, 5020}, {40, 0x0100}, {44, 0x0001},
                                                  {46, 2}, {50, 7}}),
       {2, 5020, 100, 7}},
      {"type 2+ without its zone there", header({{0, 100}, {20, 5020}, {34, 2}, {40, 0x0100}, {44, 0x0001}}),
       {2, 5020, 100, 0}},
      {"a capability word its copy does not confirm",
       header({{0, 100}, {20, 5020}, {34, 2}, {40, 0x0001}, {44, 0x0001}, {46, 3}, {50, 7}}), {2, 5020, 100, 0}},
      {"type 2.2: its point", header({{0, 100}, {4, 9}, {16, 2}, {20, 5020}, {34, 2}}), {2, 5020, 100, 9}},
      {"too short", std::string(20, '\0'), {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const history::LinkAddress got = packetOrigin(c.header);
    EXPECT_EQ(got, c.want) << got.zone << ":" << got.net << "/" << got.node << "." << got.point;
  }
}

TEST(TrafficFacts, TheOriginNetOfAMessage) {
  // The rows pin the order of preference: the last parentheses that hold an address, then those
  // before them, then the MSGID. An Origin address wins even where a MSGID is present, as with 4:4
  // over 2:5020. Net 99999 is refused for being above 65535.
  const struct {
    std::string text;
    bool known;
    int zone, net;
  } cases[] = {
      {"AREA:A\rhi\r * Origin: Home (2:5020/100.7@fidonet)\rSEEN-BY: 5020/1\r", true, 2, 5020},
      {"AREA:A\rhi\r * Origin: Home (node 1:2/3) (2:463/68)\r", true, 2, 463},
      {"AREA:A\rhi\r * Origin: Home (2:463/68) (not an address)\r", true, 2, 463},
      {"AREA:A\rhi\r * Origin: Home (5020/100)\r", true, 0, 5020},
      {"AREA:A\r\x01MSGID: 2:5020/1 1234abcd\rhi\r * Origin: (no address)\r", true, 2, 5020},
      {"AREA:A\r\x01MSGID: 3:633/2.1@fidonet 1234abcd\rhi\r", true, 3, 633},
      {"AREA:A\r * Origin: first (1:1/1)\rmore\r * Origin: last (4:4/4)\r", true, 4, 4},
      {"AREA:A\r\x01MSGID: 2:5020/1 1\r * Origin: first (1:1/1)\rmore\r * Origin: last (4:4/4)\r", true, 4, 4},
      {"AREA:A\r\x01MSGID: <abc@example> 1\rhi\r", false, 0, 0},
      {"hi\r * Origin: Home (2:99999/1)\r", false, 0, 0},
      {"hi", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int zone = 0, net = 0;
    // The facts are views into `c.text`, which lives in the table and so outlasts the call.
    EXPECT_EQ(originNet(readTextFacts(c.text), zone, net), c.known);
    if (c.known) {
      EXPECT_EQ(zone, c.zone);
      EXPECT_EQ(net, c.net);
    }
  }
}

TEST(TrafficFacts, TheKeyIsTheMsgidsOrThatOfTheTextWithoutItsRoutingLines) {
  MessageNames names;
  // Twelve bytes stand before the date, whose 19 characters and NUL fill the remaining 20 of the
  // 32.
  names.fields = std::string(12, '\0') + "07 Mar 95  14:05:09" + '\0';
  names.from = "Joe";
  names.to = "All";
  names.subject = "Hi";
  // Holds `names` by reference, so the later changes to it show in the keys.
  const auto key = [&](const std::string& text) { return messageKey(names, readTextFacts(text)); };
  const std::string body = "AREA:A\rhi there\r * Origin: x (2:5020/1)\r";
  EXPECT_EQ(key(body + "SEEN-BY: 5020/1 2\r\x01PATH: 5020/1\r"), key(body + "SEEN-BY: 463/68\r\x01PATH: 463/68\r"));
  EXPECT_EQ(key("\x01Via 2:5020/1 @20260101\rhi\r"), key("\x01Via 2:463/68 @20260102\rhi\r"));
  EXPECT_NE(key(body), key(body + "more\r"));
  // With a MSGID the body plays no part in the key, so "one" and "two" agree; the next check
  // changes just the MSGID's serial.
  EXPECT_EQ(key("AREA:A\r\x01MSGID: 2:5020/1 1\rone\r"), key("AREA:A\r\x01MSGID: 2:5020/1 1\rtwo\r"));
  EXPECT_NE(key("AREA:A\r\x01MSGID: 2:5020/1 1\rone\r"), key("AREA:A\r\x01MSGID: 2:5020/1 2\rone\r"));
  // `body` has no MSGID, so names and date count. The sender is put back before the date is
  // changed, so that each difference is tested alone.
  const std::uint64_t before = key(body);
  names.from = "Ann";
  EXPECT_NE(key(body), before);
  names.from = "Joe";
  names.fields = std::string(12, '\0') + "08 Mar 95  14:05:09" + '\0';
  EXPECT_NE(key(body), before);
}

TEST(TrafficFacts, ATextThatTheReadersWindowCutsIsReadWhole) {
  // Texts longer than the window, and one cut by its end, between short ones: each is read
  // to its NUL, its Origin line at its end found, and the walk counts what it counted without.
  std::string big = "AREA:BIG\r";
  while (big.size() < kReadAheadBytes + 5000) big += "A line of a long text, sixty characters or so, on and on.\r";
  // The Origin line comes after more than a window of text, so it is found only if the rest of the
  // text is read as well.
  const std::string bigText = big + " * Origin: Far away (3:633/2)\rSEEN-BY: 633/2\r";
  std::string filler = "AREA:SMALL\r";
  filler.resize(kReadAheadBytes - 200, 'x');
  // The short texts around the long ones show that the walk picks up at the right place after
  // each. The last text differs from the second only by its ending, beyond the window's length, so
  // equal keys would mean that the ending was not hashed.
  const std::vector<std::string> texts = {"AREA:SMALL\rhi\r", bigText, filler, "AREA:SMALL\rhello\r * Origin: (2:5020/1)\r",
                                          bigText + "again\r"};
  std::vector<std::string> messages;
  for (const std::string& t : texts) messages.push_back(testing::packedMessage("All", t));
  testing::MemoryFileSystem files;
  files.put("A.PKT", testing::packet(messages));
  // Two tables that start alike: the same packet is tallied with and without a history, and
  // gathering the facts must not alter the tally.
  AreaTable without = AreaTable::countsOnly(), with = AreaTable::countsOnly();
  history::PacketTraffic traffic;
  EXPECT_EQ(scanPacket(files, "A.PKT", "Jane Doe", without), 5);
  EXPECT_EQ(scanPacket(files, "A.PKT", "Jane Doe", with, &traffic), 5);
  EXPECT_EQ(with.areas, without.areas);
  ASSERT_EQ(traffic.areas.size(), 2u);
  EXPECT_EQ(traffic.areas[0].tag, "SMALL");
  // The sizes leave out the NUL that ends each text.
  EXPECT_EQ(traffic.areas[0].bytes, static_cast<std::int64_t>(texts[0].size() + texts[2].size() + texts[3].size()));
  EXPECT_EQ(traffic.areas[1].tag, "BIG");
  EXPECT_EQ(traffic.areas[1].messages, 2);
  EXPECT_EQ(traffic.areas[1].bytes, static_cast<std::int64_t>(texts[1].size() + texts[4].size()));
  ASSERT_EQ(traffic.origins.size(), 2u);
  // BIG's origin is listed first although its area has index 1: the first SMALL message has no
  // Origin line, so the second message is the first to give a net.
  EXPECT_EQ(traffic.origins[0].area, 1);
  EXPECT_EQ(traffic.origins[0].zone, 3);
  EXPECT_EQ(traffic.origins[0].net, 633);
  EXPECT_EQ(traffic.origins[0].messages, 2);
  EXPECT_EQ(traffic.origins[1].area, 0);
  EXPECT_EQ(traffic.origins[1].zone, 2);
  EXPECT_EQ(traffic.origins[1].net, 5020);
  // The keys: the first big text's as its whole text gives it, the second big text's another.
  MessageNames names;
  // These have to match the header that packedMessage writes, as the key of a text without a MSGID
  // takes in the names and the date.
  names.fields = std::string(12, '\0') + "07 Mar 95  14:05:09" + '\0';
  names.to = "All";
  names.from = "Sender";
  names.subject = "Re";
  ASSERT_EQ(traffic.keys.size(), 5u);  // each its own
  const std::uint64_t bigKey = messageKey(names, readTextFacts(bigText));
  // Exactly one match shows both that the long text was hashed whole and that the other BIG
  // message got a different key.
  EXPECT_EQ(std::count_if(traffic.keys.begin(), traffic.keys.end(),
                          [&](const history::MessageKey& k) { return k.area == 1 && k.key == bigKey; }),
            1);
}

TEST(TrafficFacts, APacketsOwnDupesAreCountedInItsWalkAndItsKeysKeptOnce) {
  const std::string a = testing::packedMessage("All", "AREA:A\r\x01MSGID: 2:5020/1 1\rhi\r");
  // The same MSGID as `a` under another tag. Both messages get the same key value, and only the
  // area keeps them from being dupes of each other.
  const std::string b = testing::packedMessage("All", "AREA:B\r\x01MSGID: 2:5020/1 1\rhi\r");
  testing::MemoryFileSystem files;
  // A comes three times, B twice and the netmail once, so the six messages give 2 + 1 + 0 dupes
  // and leave three keys. The dupe counts exist only once the collector has been destroyed, which
  // must have happened by the time scanPacket returns.
  files.put("A.PKT", testing::packet({a, b, a, a, testing::packedMessage("All", "no MSGID\r"), b}));
  AreaTable table = AreaTable::countsOnly();
  history::PacketTraffic traffic;
  EXPECT_EQ(scanPacket(files, "A.PKT", "Jane Doe", table, &traffic), 6);
  ASSERT_EQ(traffic.areas.size(), 3u);
  EXPECT_EQ(traffic.areas[0].messages, 3);  // A: the same message three times
  EXPECT_EQ(traffic.areas[0].dupes, 2);
  EXPECT_EQ(traffic.areas[1].dupes, 1);      // B: the same MSGID as A's is B's own
  EXPECT_EQ(traffic.areas[2].netmail, true);
  EXPECT_EQ(traffic.areas[2].dupes, 0);
  EXPECT_EQ(traffic.keys.size(), 3u);
}

}  // namespace
}  // namespace pelna
