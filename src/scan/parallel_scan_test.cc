#include "scan/parallel_scan.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/platform_posix.h"
#include "scan/walker.h"
#include "testing/test_support.h"
#include "dos/text_functions.h"

namespace pelna {
namespace {

using testing::packedMessage;
using testing::packet;

const Text kUser = "Jane Doe";

// What a scan left: the table, and the packets whose scan failed.
struct Outcome {
  AreaTable areas;
  std::vector<std::pair<std::size_t, int>> failed;  // packet, failure number; the scan went on
  std::vector<std::string> files;  // the directory afterwards
};

// Writes the packets (an empty text stands for a packet that is missing) and scans them,
// one after the other on one thread when `threads` is 1, else ahead on that many.
Outcome scan(const std::vector<std::string>& packets, unsigned threads) {
  testing::TempDir dir;
  std::vector<Text> names;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%08zx.pkt", i % 0x100000000);
    if (packets[i] == "<dir>") {
      dir.mkdir(name);
    } else if (!packets[i].empty()) {
      dir.write(name, packets[i]);
    }
    names.push_back(upperCase(name));
  }
  const testing::CurrentDirectory here(dir.path());
  PosixFileSystem files;
  Outcome o;
  // As the run does: a packet whose scan fails is set aside, its messages before the
  // damage counted, and the scan goes on.
  const auto inOrder = [&](std::size_t i) {
    try {
      scanPacket(files, names[i], kUser, o.areas);
    } catch (const Failure& f) {
      o.failed.emplace_back(i, f.failureNumber);
    }
  };
  if (threads == 1) {
    for (std::size_t i = 0; i < names.size(); ++i) inOrder(i);
  } else {
    scanPackets(files, names, kUser, o.areas, threads, inOrder);
  }
  o.files = dir.list();
  return o;
}

// Messages in the areas A<from> to A<from + count - 1>, each `times` times.
std::vector<std::string> areaMessages(int from, int count, int times = 1) {
  std::vector<std::string> messages;
  for (int t = 0; t < times; ++t) {
    for (int a = from; a < from + count; ++a) {
      messages.push_back(packedMessage(a % 3 == 0 ? kUser : "All", "AREA:A" + std::to_string(a) + "\rhola\r"));
    }
  }
  return messages;
}

std::string areaPacket(int from, int count) { return packet(areaMessages(from, count)); }

// `total` areas spread over `packets` packets; each packet after the first meets three
// areas of the first one again, and has a netmail.
std::vector<std::string> spreadAreas(int total, int packets) {
  std::vector<std::string> set;
  const int each = total / packets;
  for (int p = 0; p < packets; ++p) {
    const int count = p == packets - 1 ? total - each * (packets - 1) : each;
    std::vector<std::string> messages = areaMessages(p * each, count, 2);
    if (p > 0) {
      const auto again = areaMessages(0, 3);
      messages.insert(messages.begin() + static_cast<long>(messages.size() / 2), again.begin(), again.end());
    }
    messages.push_back(packedMessage(kUser, "netmail\r"));
    set.push_back(packet(messages));
  }
  return set;
}

// The table overflows in the middle of the fifth packet; the area that took the last row
// is met again after the overflow (it then counts nowhere), so are areas of earlier rows, a
// tag that is the overflow row's own text, and new areas.
std::vector<std::string> overflowInTheMiddle() {
  std::vector<std::string> set;
  for (int p = 0; p < 4; ++p) set.push_back(areaPacket(p * 240, 240));  // 960 rows
  std::vector<std::string> messages = areaMessages(960, 40);            // rows 961 to 1000
  const auto overflow = areaMessages(5000, 3);
  messages.insert(messages.end(), overflow.begin(), overflow.end());
  const auto again = areaMessages(990, 10);  // A999 holds the last row
  messages.insert(messages.end(), again.begin(), again.end());
  messages.push_back(packedMessage(kUser, std::string("AREA:") + kOverflowName + "\rhola\r"));
  set.push_back(packet(messages));
  for (int p = 0; p < 4; ++p) set.push_back(packet(areaMessages(p * 300, 600, 2)));
  return set;
}

TEST(ParallelScan, GivesWhatTheScanInOrderGives) {
  const std::string good = packet({packedMessage(kUser, "AREA:UNO\rhola\r"), packedMessage("Bob", "AREA:DOS\rx\r"),
                                   packedMessage(kUser, "netmail\r")});
  const std::string damaged = std::string(58, 'H') + testing::bytes({2, 0}) + std::string(40, 'x');
  const std::string empty = std::string(58, 'H') + testing::bytes({0, 0});
  // Two messages, then a third cut inside its from-name.
  const std::string cut = good.substr(0, good.size() - 18);
  std::vector<std::string> thousand, manyDamaged;
  for (int i = 0; i < 1000; ++i) thousand.push_back(i % 7 == 0 ? areaPacket(i % 50, 2) : good);
  for (int i = 0; i < 200; ++i) manyDamaged.push_back(i % 3 == 0 ? cut : i % 5 == 0 ? damaged : areaPacket(i % 40, 3));
  struct {
    const char* name;
    std::vector<std::string> packets;
    std::size_t failures = 0;  // packets set aside
  } rows[] = {
      {"one packet only", {good}},
      {"damaged packet first", {damaged, good, good, good, good, good}, 1},
      {"damaged packet in the middle", {good, good, good, damaged, good, good}, 1},
      {"damaged packet last", {good, good, good, good, good, damaged}, 1},
      {"two damaged packets side by side", {good, damaged, cut, good, good}, 2},
      {"a packet cut after two messages", {good, cut, good}, 1},
      {"every third packet cut, others damaged", manyDamaged, 93},
      {"missing packets: nothing is created", {good, good, "", good, good, "", good}, 2},
      {"a directory named like a packet", {good, "<dir>", good}, 1},
      {"an empty packet", {good, empty, good}},
      {"999 areas", spreadAreas(999, 10)},
      {"1,000 areas", spreadAreas(1000, 10)},
      {"1,001 areas: the overflow row", spreadAreas(1001, 10)},
      {"1,500 areas in one packet", {good, areaPacket(0, 1500), good}},
      {"1,500 areas over many packets, old and new met after the overflow", overflowInTheMiddle()},
      {"areas in every packet after the overflow", spreadAreas(3000, 30)},
      {"1,000 packets", thousand},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome inOrder = scan(row.packets, 1);
    EXPECT_EQ(inOrder.failed.size(), row.failures);
    for (unsigned threads : {2u, 8u}) {
      SCOPED_TRACE(threads);
      const Outcome ahead = scan(row.packets, threads);
      EXPECT_EQ(ahead.failed, inOrder.failed);
      EXPECT_EQ(ahead.areas.netmail, inOrder.areas.netmail);
      EXPECT_TRUE(ahead.areas.areas == inOrder.areas.areas);
      EXPECT_EQ(ahead.files, inOrder.files);
    }
  }
}

TEST(ParallelScan, MergeAddsAsTheTallyAndRefusesTheLastRow) {
  AreaTable areas;
  for (int i = 1; i <= 998; ++i) tallyArea(areas, std::string("A").append(std::to_string(i)), false);
  PacketTally tally;
  tally.scanned = true;
  tallyNetmail(tally.counts, true);
  tallyAreaCounts(tally.counts, "A5", 3, 1);
  tallyAreaCounts(tally.counts, "NEW", 1, 0);
  EXPECT_TRUE(mergeTally(areas, tally));
  EXPECT_EQ(areas.netmail, (AreaRow{"NETMAIL (CO)", 2, 2}));
  EXPECT_EQ(areas.areas[4], (AreaRow{"A5", 4, 1}));
  EXPECT_EQ(areas.areas[998].name, "NEW");
  PacketTally last;
  last.scanned = true;
  tallyAreaCounts(last.counts, "LAST", 1, 0);
  EXPECT_TRUE(mergeTally(areas, last)) << "the last row, with no overflow";
  EXPECT_EQ(areas.areas.size(), 1000u);
  PacketTally more;
  more.scanned = true;
  tallyAreaCounts(more.counts, "A7", 1, 0);
  tallyAreaCounts(more.counts, "OTHER", 1, 0);
  EXPECT_FALSE(mergeTally(areas, more)) << "the table would overflow inside the packet";
  EXPECT_EQ(areas.areas.size(), 1000u);
  EXPECT_EQ(areas.areas[6], (AreaRow{"A7", 1, 0})) << "untouched";
  tallyArea(areas, "OVERFLOWING", false);
  ASSERT_TRUE(areas.overflowedTag);
  EXPECT_TRUE(mergeTally(areas, more)) << "once overflowed, the order is no matter";
  EXPECT_EQ(areas.areas[6], (AreaRow{"A7", 2, 0}));
  PacketTally huge;
  tallyAreaCounts(huge.counts, "A5", Count::kLimit, 0);
  EXPECT_TRUE(mergeTally(areas, huge)) << "counts stop at their limit, as counting on would";
  EXPECT_EQ(areas.areas[4].received, Count::kLimit);
}

TEST(ParallelScan, TakeAfterStopDoesNotWait) {
  testing::TempDir dir;
  const testing::CurrentDirectory here(dir.path());
  PosixFileSystem files;
  const std::vector<Text> names(50, "NONE.PKT");
  ScanAhead ahead(files, names, kUser, 2);
  ahead.stop();
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_FALSE(ahead.take(i).scanned);
}

}  // namespace
}  // namespace pelna
