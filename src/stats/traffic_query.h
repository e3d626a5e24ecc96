#pragma once
// Reading a range of days out of the history: the area rows streamed out of SQLite one at
// a time and summed per area and local day, so only the sums are ever held in memory.

#include "history/sqlite.h"
#include "stats/traffic.h"

namespace pelna {

/// The traffic of the local days `first` to `last` (inclusive) in the open history; the
/// netmail row is always there, with zeros when it has none. An empty, new file gives a
/// range of zeros; a file of another schema version fails (history::SqliteError).
Traffic readTraffic(history::Database& db, DayNumber first, DayNumber last);

}  // namespace pelna
