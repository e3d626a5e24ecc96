#include "scan/tally.h"

#include <gtest/gtest.h>

namespace pelna {
namespace {

// The first-match scan in row order that the index must always agree with.
int plainScan(const AreaTable& t, const Text& tag) {
  for (int i = 1; i <= t.areaCount; ++i) {
    if (t.rows[i].name == tag) return i;
  }
  return 0;
}

TEST(Tally, NetmailAndFirstAreas) {
  AreaTable t;
  t.rows[0] = AreaRow{"NETMAIL (CO)", 1, 1};
  tallyNetmail(t, 1);
  tallyNetmail(t, 0);
  EXPECT_EQ(t.rows[0].received, 3);
  EXPECT_EQ(t.rows[0].forUser, 2);
  tallyArea(t, "TEST.ONE", 0);
  tallyArea(t, "TEST.ONE", 1);
  tallyArea(t, "test.one", 1);
  tallyArea(t, " TEST.ONE", 0);
  tallyArea(t, "", 0);
  tallyArea(t, "NETMAIL (CO)", 1);
  ASSERT_EQ(t.areaCount, 5);
  EXPECT_EQ(t.rows[1].name, "TEST.ONE");
  EXPECT_EQ(t.rows[1].received, 2);
  EXPECT_EQ(t.rows[1].forUser, 1);
  EXPECT_EQ(t.rows[2].name, "test.one");
  EXPECT_EQ(t.rows[3].name, " TEST.ONE");
  EXPECT_EQ(t.rows[4].name, "");
  EXPECT_EQ(t.rows[5].name, "NETMAIL (CO)");
  EXPECT_EQ(t.rows[0].received, 3);
}

TEST(Tally, OverflowMarksRow1000AndCountsNowhere) {
  AreaTable t;
  for (int i = 1; i <= 1000; ++i) tallyArea(t, "AREA" + std::to_string(i), i % 2);
  tallyArea(t, "AREA1000", 0);
  EXPECT_EQ(t.areaCount, 1000);
  EXPECT_EQ(t.rows[1000].name, "AREA1000");
  EXPECT_EQ(t.rows[1000].received, 2);

  tallyArea(t, "NEW", 1);
  EXPECT_EQ(t.areaCount, 1000);
  EXPECT_EQ(t.rows[1000].name, kOverflowName);
  EXPECT_EQ(t.rows[1000].received, 2);
  EXPECT_EQ(t.rows[1000].forUser, 0);

  tallyArea(t, "AREA1000", 1);  // the area that lost its row: counted nowhere
  tallyArea(t, "NEWER", 1);
  tallyArea(t, "AREA999", 1);
  EXPECT_EQ(t.rows[1000].received, 2);
  EXPECT_EQ(t.rows[999].received, 2);
  tallyArea(t, kOverflowName, 1);  // a tag equal to the overflow text finds row 1000
  EXPECT_EQ(t.rows[1000].received, 3);
  EXPECT_EQ(t.rows[1000].forUser, 1);
}

TEST(Tally, OverflowTextAlreadyAnAreaKeepsItsEarlierRow) {
  AreaTable t;
  tallyArea(t, kOverflowName, 0);
  for (int i = 2; i <= 1000; ++i) tallyArea(t, std::string("A").append(std::to_string(i)), 0);
  tallyArea(t, "EXTRA", 0);
  EXPECT_EQ(t.rows[1000].name, kOverflowName);
  tallyArea(t, kOverflowName, 1);
  EXPECT_EQ(t.rows[1].received, 2);
  EXPECT_EQ(t.rows[1000].received, 1);
  for (const Text& tag : {Text(kOverflowName), Text("A1000"), Text("A5"), Text("EXTRA")}) {
    SCOPED_TRACE(tag);
    const int want = plainScan(t, tag);
    EXPECT_EQ(t.firstRowOf.find(tag), want);
  }
}

}  // namespace
}  // namespace pelna
