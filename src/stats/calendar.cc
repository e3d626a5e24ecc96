/*
 * Turns dates into whole day numbers and back, and builds the calendar periods on that arithmetic.
 * dayNumberOf and civilOf undo each other for real dates and know nothing of time zones; the zone
 * comes in through localDayOf and localDayStart, which ask the C library and so follow the
 * process's TZ. Weeks are worked out on the day number itself, months by way of civilOf and back.
 * No function keeps state of its own, so they can be called in any order.
 */
#include "stats/calendar.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace pelna {

namespace {

struct CivilDate {
  int year, month, day;
};

// The civil date of a day number (Howard Hinnant's days-to-civil).
CivilDate civilOf(DayNumber z) {
  // Counts from 0000-03-01 instead, so that a leap day is the last day of its year and month
  // lengths need no leap test. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10,
  // which comes out as 1970-01-01.
  z += 719468;
  // Division truncates towards zero, so a negative z is moved down first; otherwise doe would
  // leave its range of 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  return {y, m, d};
}

}  // namespace

DayNumber dayNumberOf(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  // The day is added unchecked, so one past the month's end runs on into the next: 2026-02-29
  // gives the number of 2026-03-01. parseIsoDate counts on this.
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

DayNumber localDayOf(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  return dayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::int64_t localDayStart(DayNumber day) {
  const CivilDate c = civilOf(day);
  std::tm local{};
  local.tm_year = c.year - 1900;
  local.tm_mon = c.month - 1;
  local.tm_mday = c.day;
  // -1 leaves it to mktime to find out whether summer time applies on that date.
  local.tm_isdst = -1;
  std::int64_t start = static_cast<std::int64_t>(std::mktime(&local));
  // Where midnight does not exist (a DST move at 00:00), mktime may land before the day.
  while (localDayOf(start) < day) start += 900;
  while (localDayOf(start - 1) == day) start -= 1;
  // Stepping back by seconds has undone any overshoot of the 900-second steps, and finds the
  // earlier midnight where the clock shows it twice.
  return start;
}

std::string isoDate(DayNumber day) {
  const CivilDate c = civilOf(day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.year, c.month, c.day);
  return text;
}

std::string isoMonth(DayNumber day) { return isoDate(day).substr(0, 7); }

std::string monthAndDay(DayNumber day) { return isoDate(day).substr(5); }

std::optional<DayNumber> parseIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < lengths[i]; ++k) {
      const char c = text[starts[i] + k];
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  const DayNumber day = dayNumberOf(parts[0], parts[1], parts[2]);
  // A date that does not exist comes back as another one (2026-13-01 as 2027-01-01), so comparing
  // the parts refuses it without a table of month lengths.
  const CivilDate back = civilOf(day);
  if (back.year != parts[0] || back.month != parts[1] || back.day != parts[2]) return std::nullopt;
  return day;
}

DayNumber periodStart(PeriodKind kind, DayNumber day) {
  switch (kind) {
    case PeriodKind::day:
      return day;
    case PeriodKind::week: {
      // The second % 7 is for days before 1970, where the first gives a negative rest: day -4, a
      // Sunday, gives -1, then 6.
      const std::int64_t fromMonday = ((day + 3) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
      return day - fromMonday;
    }
    case PeriodKind::month: {
      const CivilDate c = civilOf(day);
      return dayNumberOf(c.year, c.month, 1);
    }
  }
  return day;
}

DayNumber nextPeriodStart(PeriodKind kind, DayNumber day) {
  switch (kind) {
    case PeriodKind::day:
      return day + 1;
    case PeriodKind::week:
      return periodStart(kind, day) + 7;
    case PeriodKind::month: {
      const CivilDate c = civilOf(day);
      return c.month == 12 ? dayNumberOf(c.year + 1, 1, 1) : dayNumberOf(c.year, c.month + 1, 1);
    }
  }
  return day + 1;
}

std::size_t periodIndex(PeriodKind kind, DayNumber first, DayNumber day) {
  switch (kind) {
    case PeriodKind::day:
      return static_cast<std::size_t>(day - first);
    case PeriodKind::week:
      // Both days are moved to their Mondays first, so the difference is a whole number of weeks
      // even when `first` falls in mid-week.
      return static_cast<std::size_t>((periodStart(kind, day) - periodStart(kind, first)) / 7);
    case PeriodKind::month: {
      const CivilDate from = civilOf(first), to = civilOf(day);
      return static_cast<std::size_t>((to.year - from.year) * 12 + to.month - from.month);
    }
  }
  return 0;
}

std::vector<DayRange> periodsOf(PeriodKind kind, DayNumber first, DayNumber last) {
  std::vector<DayRange> periods;
  for (DayNumber day = first; day <= last; day = nextPeriodStart(kind, day)) {
    // Only the first period can start inside its week or month, since nextPeriodStart lands on a
    // boundary from then on.
    periods.push_back({day, std::min(last, nextPeriodStart(kind, day) - 1)});
  }
  return periods;
}

std::string periodName(PeriodKind kind, const DayRange& period) {
  return kind == PeriodKind::month ? isoMonth(period.first) : isoDate(period.first);
}

}  // namespace pelna
