#pragma once
// Days of the local calendar (the TZ of the process) as whole numbers, and the periods
// that group them: days, weeks from Monday, months.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelna {

/// A date of the calendar as the number of days since 1970-01-01 (negative before).
using DayNumber = std::int64_t;

/// The day number of a year, month (1-12) and day (1-31) of the proleptic Gregorian calendar.
DayNumber dayNumberOf(int year, int month, int day);
/// The local date of a moment (seconds since 1970-01-01 UTC).
DayNumber localDayOf(std::int64_t seconds);
/// The moment at which a local day starts (its first second that exists, across DST moves).
std::int64_t localDayStart(DayNumber day);
/// "YYYY-MM-DD".
std::string isoDate(DayNumber day);
/// "YYYY-MM".
std::string isoMonth(DayNumber day);
/// "MM-DD".
std::string monthAndDay(DayNumber day);
/// A "YYYY-MM-DD" text that names a real date; nothing otherwise.
std::optional<DayNumber> parseIsoDate(std::string_view text);

/// How days are grouped.
enum class PeriodKind { day, week, month };

/// The first day of the period that holds `day`: the day itself, the Monday of its week,
/// or the first of its month.
DayNumber periodStart(PeriodKind kind, DayNumber day);
/// The first day of the period after the one that holds `day`.
DayNumber nextPeriodStart(PeriodKind kind, DayNumber day);

/// Days first to last, inclusive.
struct DayRange {
  DayNumber first = 0;
  DayNumber last = 0;
};
/// The place of the period that holds `day` among those from the one that holds `first`
/// (0 for that one); `day` is not before `first`.
std::size_t periodIndex(PeriodKind kind, DayNumber first, DayNumber day);

/// The periods that cover first to last, the first and the last cut to the range.
std::vector<DayRange> periodsOf(PeriodKind kind, DayNumber first, DayNumber last);
/// Calls `each` with the periods periodsOf gives, one after the other, never holding them.
template <typename Each>
void forEachPeriod(PeriodKind kind, DayNumber first, DayNumber last, Each each) {
  for (DayNumber day = first; day <= last;) {
    const DayNumber next = nextPeriodStart(kind, day);
    each(DayRange{day, next - 1 < last ? next - 1 : last});
    day = next;
  }
}
/// The name of a period: its first day (YYYY-MM-DD), or for a month YYYY-MM.
std::string periodName(PeriodKind kind, const DayRange& period);

}  // namespace pelna
