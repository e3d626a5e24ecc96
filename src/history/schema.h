#pragma once
// The history database's schema: its tables, its version (PRAGMA user_version) and the rule
// for a file made by another version.
//
//   pass: one row per pass of pelna over a mail directory; times in UTC seconds since 1970.
//   area: one row per row of that pass's table: 0 the netmail, 1 to 1000 the echomail in
//         the order first seen; the tag's bytes whole, as in the packets.
//   area_name, poster: ids for the tags and From names of the traffic tables (version 2);
//   day_link, day_poster, day_origin: messages by local day and area, and by link, poster or
//         origin net; dupe_key: the keys that tell a dupe, kept for the dupe window.
//
// A file at version 0 with no tables is new: it is brought to the current version. An
// older version is moved forward one step at a time in the caller's transaction. A newer
// version, or a version 0 file that holds tables of its own, is refused.

#include <cstdint>
#include <string_view>

#include "history/sqlite.h"

namespace pelna::history {

/// The schema version this program writes and reads.
inline constexpr int kSchemaVersion = 2;

/// The `kind` of the netmail row.
inline constexpr std::string_view kKindNetmail = "netmail";
/// The `kind` of an echomail row.
inline constexpr std::string_view kKindEcho = "echo";
/// The `kind` of the table's last row once more areas came than it holds.
inline constexpr std::string_view kKindOverflow = "overflow";
/// The `tag` of the netmail row.
inline constexpr std::string_view kNetmailTag = "NETMAIL";

/// The file's PRAGMA user_version; fails when it is not an SQLite database.
int schemaVersion(Database& db);

/// Brings the file to kSchemaVersion, creating the tables in a new file; call inside a write
/// transaction. Fails (SqliteError) on a newer version or on a file of someone else's.
void prepareForWriting(Database& db);

/// Adds the areas that had a message in passes firstPass..lastPass (ids) to area_seen, the
/// first and last pass of each kind and tag; call in the transaction that wrote their rows.
void noteAreasSeen(Database& db, std::int64_t firstPass, std::int64_t lastPass);

/// Checks that the file can be read by this program: false for a new, empty file (no
/// history yet), true for one at version 1 or kSchemaVersion (version 2 only added tables).
/// Fails on a newer version or on a file of someone else's.
bool checkForReading(Database& db);

}  // namespace pelna::history
