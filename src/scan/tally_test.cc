/*
 * Exercises the area table through its tally functions: how tags find their rows, what happens
 * once all 1000 rows are taken, and where counts stop. The overflow tests also compare the hash
 * index with plainScan, a plain search of the rows, because renaming the last row must change both
 * alike.
 */
#include "scan/tally.h"

#include <gtest/gtest.h>

namespace pelna {
namespace {

// The first-match scan in row order that the index must always agree with.
int plainScan(const AreaTable& t, const Text& tag) {
  for (std::size_t i = 0; i < t.areas.size(); ++i) {
    if (t.areas[i].name == tag) return static_cast<int>(i);
  }
  return -1;
}

TEST(Tally, NetmailAndFirstAreas) {
  AreaTable t;
  EXPECT_EQ(t.netmail, (AreaRow{"NETMAIL (CO)", 1, 1}));
  tallyNetmail(t, true);
  tallyNetmail(t, false);
  EXPECT_EQ(t.netmail.received, 3);
  EXPECT_EQ(t.netmail.forUser, 2);
  tallyArea(t, "TEST.ONE", false);
  tallyArea(t, "TEST.ONE", true);
  // Tags match byte for byte: case or a leading blank makes another area, and an empty tag is one
  // too.
  tallyArea(t, "test.one", true);
  tallyArea(t, " TEST.ONE", false);
  tallyArea(t, "", false);
  tallyArea(t, "NETMAIL (CO)", true);
  ASSERT_EQ(t.areas.size(), 5u);
  EXPECT_EQ(t.areas[0], (AreaRow{"TEST.ONE", 2, 1}));
  EXPECT_EQ(t.areas[1].name, "test.one");
  EXPECT_EQ(t.areas[2].name, " TEST.ONE");
  EXPECT_EQ(t.areas[3].name, "");
  EXPECT_EQ(t.areas[4].name, "NETMAIL (CO)");
  EXPECT_EQ(t.netmail.received, 3);
  EXPECT_EQ(AreaTable::countsOnly().netmail, (AreaRow{"NETMAIL (CO)", 0, 0}));
}

TEST(Tally, OverflowMarksTheLastRowAndCountsNowhere) {
  AreaTable t;
  // Odd numbers count for the user, so AREA1000 starts with 1 received and 0 for the user.
  for (int i = 1; i <= 1000; ++i) tallyArea(t, "AREA" + std::to_string(i), i % 2);
  tallyArea(t, "AREA1000", false);
  EXPECT_EQ(t.areas.size(), 1000u);
  EXPECT_EQ(t.areas[999], (AreaRow{"AREA1000", 2, 0}));

  // The table is full, so NEW only renames the last row, whose counts stay at 2 and 0.
  tallyArea(t, "NEW", true);
  EXPECT_EQ(t.areas.size(), 1000u);
  EXPECT_EQ(t.areas[999], (AreaRow{kOverflowName, 2, 0}));

  tallyArea(t, "AREA1000", true);  // the area that lost its row: counted nowhere
  tallyArea(t, "NEWER", true);
  tallyArea(t, "AREA999", true);
  EXPECT_EQ(t.areas[999].received, 2);
  EXPECT_EQ(t.areas[998].received, 2);
  EXPECT_EQ(plainScan(t, "AREA1000"), -1);
  EXPECT_EQ(t.firstRowOf.find(t.areas, "AREA1000"), -1);
  tallyArea(t, kOverflowName, true);  // a tag equal to the overflow text finds the last row
  EXPECT_EQ(t.areas[999], (AreaRow{kOverflowName, 3, 1}));
}

TEST(Tally, OverflowTextAlreadyAnAreaKeepsItsEarlierRow) {
  AreaTable t;
  tallyArea(t, kOverflowName, false);
  // Starts at 2 because the overflow text already holds row 0; A1000 therefore takes row 999.
  for (int i = 2; i <= 1000; ++i) tallyArea(t, std::string("A").append(std::to_string(i)), false);
  tallyArea(t, "EXTRA", false);
  EXPECT_EQ(t.areas[999].name, kOverflowName);
  // Two rows now bear this text and the first one wins: row 0 goes to 2, row 999 stays at 1.
  tallyArea(t, kOverflowName, true);
  EXPECT_EQ(t.areas[0].received, 2);
  EXPECT_EQ(t.areas[999].received, 1);
  // Expected are row 0 for the text, row 4 for A5, and -1 for A1000, which lost its row, and for
  // EXTRA, which never had one.
  for (const Text& tag : {Text(kOverflowName), Text("A1000"), Text("A5"), Text("EXTRA")}) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(t.firstRowOf.find(t.areas, tag), plainScan(t, tag));
  }
}

TEST(Tally, CountsStopAtTwoToTheTwentyFourthAsSinglePrecisionDoes) {
  struct {
    const char* name;
    std::uint32_t start, added, want;
  } rows[] = {
      {"below the limit", 10, 5, 15},
      {"up to the limit", Count::kLimit - 1, 1, Count::kLimit},
      {"at the limit", Count::kLimit, 1, Count::kLimit},
      {"a sum past the limit", Count::kLimit - 3, 1000, Count::kLimit},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Count byOnes = row.start;
    float real = static_cast<float>(row.start);
    for (std::uint32_t i = 0; i < row.added; ++i) {
      byOnes += 1;
      // A float at 2^24 stays there when 1 is added, as 2^24 + 1 has no single-precision value;
      // Count has to stop at the same point.
      real += 1;
    }
    Count summed = row.start;
    summed += row.added;
    EXPECT_EQ(byOnes.value(), row.want);
    EXPECT_EQ(summed, byOnes);
    EXPECT_EQ(byOnes.real(), real);
  }
}

TEST(Tally, CountsOfAnAreaAddAsOneByOne) {
  AreaTable byOnes, summed;
  // True for i = 0, 3 and 6, hence the 3 of 7 given to the summed table.
  for (int i = 0; i < 7; ++i) tallyArea(byOnes, "A", i % 3 == 0);
  tallyArea(byOnes, "B", true);
  tallyAreaCounts(summed, "A", 7, 3);
  tallyAreaCounts(summed, "B", 1, 1);
  EXPECT_EQ(summed.areas, byOnes.areas);
  // With two areas present, 997 more make 999 and leave the last row free; 998 more would take it.
  EXPECT_TRUE(roomBeforeLastRow(summed, 997));
  EXPECT_FALSE(roomBeforeLastRow(summed, 998));
}

}  // namespace
}  // namespace pelna
