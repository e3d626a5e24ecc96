/*
 * Checks the calendar arithmetic against known dates, then against itself, and last against real
 * time zones. The first two tests need no zone, because they work on day numbers alone. The zone
 * test sets TZ through LocalZone, whose scope decides which zone localDayOf and localDayStart see.
 */
#include "stats/calendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace pelna {
namespace {

TEST(Calendar, DatesAndDayNumbers) {
  // The rows take in day zero, a negative day, the leap day of a century year that has one, and
  // the day after the February of one that has none.
  struct {
    const char* text;
    DayNumber day;
  } rows[] = {
      {"1970-01-01", 0}, {"1969-12-31", -1}, {"2000-02-29", 11016}, {"2026-12-24", 20811}, {"2100-03-01", 47541},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parseIsoDate(row.text), row.day);
    EXPECT_EQ(isoDate(row.day), row.text);
  }
  // These fail at different checks: "2026-02-29" at the round trip through the day number,
  // "2026-1-01" at the length, "2026/01/01" at the dashes, "2026-01-0x" at the digits.
  for (const char* bad : {"2026-02-29", "2026-13-01", "2026-00-10", "2026-1-01", "2026/01/01", "20260101", "", "2026-01-0x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parseIsoDate(bad), std::nullopt);
  }
  EXPECT_EQ(isoMonth(20811), "2026-12");
  EXPECT_EQ(monthAndDay(20811), "12-24");
}

TEST(Calendar, Periods) {
  const DayNumber thu = *parseIsoDate("2026-12-24");
  struct {
    PeriodKind kind;
    const char* start;
    const char* next;
  } rows[] = {
      {PeriodKind::day, "2026-12-24", "2026-12-25"},
      {PeriodKind::week, "2026-12-21", "2026-12-28"},
      {PeriodKind::month, "2026-12-01", "2027-01-01"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.start);
    EXPECT_EQ(isoDate(periodStart(row.kind, thu)), row.start);
    EXPECT_EQ(isoDate(nextPeriodStart(row.kind, thu)), row.next);
  }
  // Day -4 tests the weekday arithmetic on a negative number.
  EXPECT_EQ(isoDate(periodStart(PeriodKind::week, *parseIsoDate("1969-12-28"))), "1969-12-22");  // a Sunday

  // The weeks of 2026-12-17 (a Thursday) to 2027-01-05, cut to the range.
  const auto weeks = periodsOf(PeriodKind::week, *parseIsoDate("2026-12-17"), *parseIsoDate("2027-01-05"));
  // The weeks are 17 to 20 December, 21 to 27, 28 to 3 January, and 4 to 5 January. ASSERT stops
  // the test here, before weeks[3] could be read past the end.
  ASSERT_EQ(weeks.size(), 4u);
  EXPECT_EQ(isoDate(weeks[0].first), "2026-12-17");
  EXPECT_EQ(isoDate(weeks[0].last), "2026-12-20");
  EXPECT_EQ(isoDate(weeks[3].first), "2027-01-04");
  EXPECT_EQ(isoDate(weeks[3].last), "2027-01-05");
  const auto months = periodsOf(PeriodKind::month, *parseIsoDate("2026-12-17"), *parseIsoDate("2027-01-05"));
  ASSERT_EQ(months.size(), 2u);
  EXPECT_EQ(periodName(PeriodKind::month, months[1]), "2027-01");
  EXPECT_EQ(periodName(PeriodKind::week, weeks[1]), "2026-12-21");

  // Each day's period found without walking the periods, as walking them finds it.
  const DayNumber first = *parseIsoDate("2026-12-17");
  for (const PeriodKind kind : {PeriodKind::day, PeriodKind::week, PeriodKind::month}) {
    // 801 days from 2026-12-17 reach into February 2029, so the walk crosses several year ends and
    // the leap day of 2028.
    const std::vector<DayRange> periods = periodsOf(kind, first, first + 800);
    std::vector<DayRange> walked;
    forEachPeriod(kind, first, first + 800, [&](const DayRange& p) { walked.push_back(p); });
    ASSERT_EQ(walked.size(), periods.size());
    for (std::size_t i = 0; i < periods.size(); ++i) {
      EXPECT_EQ(walked[i].first, periods[i].first);
      EXPECT_EQ(walked[i].last, periods[i].last);
      for (DayNumber d = periods[i].first; d <= periods[i].last; ++d) ASSERT_EQ(periodIndex(kind, first, d), i);
    }
  }
}

// Sets TZ for as long as it lives.
struct LocalZone {
  // TZ belongs to the whole process, and tzset makes the C library read it anew. The destructor
  // sets UTC, not the value that was there before.
  explicit LocalZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~LocalZone() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

TEST(Calendar, LocalDaysFollowTheZone) {
  const std::int64_t lateOn23rd = 1798070370;  // 2026-12-23 23:59:30 UTC
  {
    LocalZone zone("UTC");
    EXPECT_EQ(isoDate(localDayOf(lateOn23rd)), "2026-12-23");
    EXPECT_EQ(localDayStart(*parseIsoDate("2026-12-24")), 1798070400);
  }
  {
    LocalZone zone("CET-1");
    // In a POSIX TZ the sign runs the other way: CET-1 is one hour ahead of UTC, so 23:59:30 is
    // already 00:59:30 on the 24th.
    EXPECT_EQ(isoDate(localDayOf(lateOn23rd)), "2026-12-24");
    EXPECT_EQ(localDayStart(*parseIsoDate("2026-12-24")), 1798070400 - 3600);
  }
  {
    // Summer time begins at 02:00 on 2026-03-29 and ends at 03:00 on 2026-10-25: days of
    // 23 and 25 hours.
    LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const DayNumber spring = *parseIsoDate("2026-03-29"), autumn = *parseIsoDate("2026-10-25");
    EXPECT_EQ(localDayStart(spring + 1) - localDayStart(spring), 23 * 3600);
    EXPECT_EQ(localDayStart(autumn + 1) - localDayStart(autumn), 25 * 3600);
    EXPECT_EQ(localDayOf(localDayStart(autumn)), autumn);
    // One second earlier must belong to the day before, which proves that the start is the day's
    // first second.
    EXPECT_EQ(localDayOf(localDayStart(autumn) - 1), autumn - 1);
  }
}

}  // namespace
}  // namespace pelna
