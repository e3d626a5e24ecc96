#pragma once
// Reading a range of days out of the history: the area rows streamed out of SQLite one at
// a time and summed per area and local day, so only the days that had a count are ever
// held in memory.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

/// The traffic of the local days `first` to `last` that the link `link` (zone:net/node, and
/// .point when not 0) brought, as day_link holds it: per area its messages, bytes
/// and dupes a day (none for the user: the table does not tell them), first and last seen
/// as readTraffic gives them; the netmail row always there. A history without the traffic
/// tables gives the netmail row alone.
Traffic readLinkTraffic(history::Database& db, DayNumber first, DayNumber last, const std::string& link);

/// True when the open history holds the traffic tables (day_link, day_poster, day_origin:
/// schema version 2); a version 1 file has none.
bool hasTrafficTables(history::Database& db);

/// Takes out of `traffic` the messages of the posters whose name matches one of `patterns`
/// (shell wildcards, any case), as day_poster holds them (days of UTC), each area's day
/// never below zero (nor its messages for the user above its messages). Nothing in a
/// history without the traffic tables.
void leaveOutPosters(history::Database& db, Traffic& traffic, const std::vector<std::string>& patterns);

/// The day each of `tags` (echo areas, any letter case) last had a message in all the
/// history, as area_seen holds it; nothing for one that never had one.
std::vector<std::optional<DayNumber>> lastSeenOfTags(history::Database& db, const std::vector<Text>& tags);

}  // namespace pelna
