#pragma once
// Reading a range of days out of the history: the area rows streamed out of SQLite one at
// a time and summed per area and local day, so only the days that had a count are ever
// held in memory.

#include <stdexcept>

#include "history/sqlite.h"
#include "stats/traffic.h"

namespace pelna {

/// A history whose counts no pass of pelna writes: a negative count, or counts whose sum
/// over the range passes 2^63 - 1.
struct DamagedHistory : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The traffic of the local days `first` to `last` (inclusive, at most kMostDays) in the
/// open history; the netmail row is always there, with zeros when it has none. An empty,
/// new file gives a range of zeros; a file of another schema version fails
/// (history::SqliteError), one whose counts are out of range fails with DamagedHistory.
/// Every sum of the range's counts fits in 63 bits once it returns.
Traffic readTraffic(history::Database& db, DayNumber first, DayNumber last);

}  // namespace pelna
