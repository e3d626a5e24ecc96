/*
 * Brings a history file to the current schema for a writer, or tells a reader whether there is
 * anything to read. Both paths take the number in the file's header and put it through the same
 * check before going on, so a refused file has had no step run on it. A writer then runs the steps
 * still missing, and the new number must commit together with the tables it stands for. Once a
 * pass's area rows are written, they are folded into a running first and last pass per kind and
 * tag.
 */
#include "history/schema.h"

#include <sqlite3.h>

#include <string>

namespace pelna::history {

namespace {

// Version 0 (a new file) to 1.
constexpr const char* kCreateVersion1 = R"sql(
CREATE TABLE pass (
  id          INTEGER PRIMARY KEY,
  started     INTEGER NOT NULL,
  ended       INTEGER NOT NULL,
  mail_dir    TEXT    NOT NULL,
  packets     INTEGER NOT NULL,
  messages    INTEGER NOT NULL,
  netmail     INTEGER NOT NULL,
  for_you     INTEGER NOT NULL,
  report      TEXT,
  exit_status INTEGER NOT NULL,
  version     TEXT    NOT NULL
);
CREATE TABLE area (
  pass_id  INTEGER NOT NULL REFERENCES pass(id) ON DELETE CASCADE,
  row      INTEGER NOT NULL,
  kind     TEXT    NOT NULL CHECK (kind IN ('netmail', 'echo', 'overflow')),
  tag      BLOB    NOT NULL,
  received INTEGER NOT NULL,
  for_you  INTEGER NOT NULL,
  PRIMARY KEY (pass_id, row)
) WITHOUT ROWID;
CREATE INDEX pass_by_time ON pass(started);
CREATE TABLE area_seen (
  kind       TEXT    NOT NULL,
  tag        BLOB    NOT NULL,
  first_pass INTEGER NOT NULL,
  last_pass  INTEGER NOT NULL,
  PRIMARY KEY (kind, tag)
) WITHOUT ROWID;
)sql";

// Version 1 to 2: the traffic a pass's messages make, by day, area and link, poster and
// origin net, and the keys that tell a dupe. An existing file keeps its passes.
constexpr const char* kVersion1To2 = R"sql(
CREATE TABLE area_name (
  id   INTEGER PRIMARY KEY,
  kind TEXT    NOT NULL CHECK (kind IN ('netmail', 'echo')),
  tag  BLOB    NOT NULL,
  UNIQUE (kind, tag)
);
CREATE TABLE poster (
  id   INTEGER PRIMARY KEY,
  name BLOB    NOT NULL UNIQUE
);
CREATE TABLE day_link (
  day      INTEGER NOT NULL,
  area_id  INTEGER NOT NULL REFERENCES area_name(id),
  zone     INTEGER NOT NULL,
  net      INTEGER NOT NULL,
  node     INTEGER NOT NULL,
  point    INTEGER NOT NULL,
  messages INTEGER NOT NULL,
  bytes    INTEGER NOT NULL,
  dupes    INTEGER NOT NULL,
  PRIMARY KEY (day, area_id, zone, net, node, point)
) WITHOUT ROWID;
CREATE TABLE day_poster (
  day       INTEGER NOT NULL,
  area_id   INTEGER NOT NULL REFERENCES area_name(id),
  poster_id INTEGER NOT NULL REFERENCES poster(id),
  messages  INTEGER NOT NULL,
  PRIMARY KEY (day, area_id, poster_id)
) WITHOUT ROWID;
CREATE TABLE day_origin (
  day      INTEGER NOT NULL,
  area_id  INTEGER NOT NULL REFERENCES area_name(id),
  zone     INTEGER NOT NULL,
  net      INTEGER NOT NULL,
  messages INTEGER NOT NULL,
  PRIMARY KEY (day, area_id, zone, net)
) WITHOUT ROWID;
CREATE TABLE dupe_key (
  area_id  INTEGER NOT NULL REFERENCES area_name(id),
  key      INTEGER NOT NULL,
  last_day INTEGER NOT NULL,
  PRIMARY KEY (area_id, key)
) WITHOUT ROWID;
CREATE INDEX dupe_key_by_day ON dupe_key(last_day);
)sql";

// Step n moves a file from version n to n + 1.
constexpr const char* kSteps[] = {kCreateVersion1, kVersion1To2};
// One step per version keeps kSteps[step] in range: raising kSchemaVersion without adding a step
// does not compile.
static_assert(std::size(kSteps) == kSchemaVersion);

bool hasTables(Database& db) {
  // Indexes, views and triggers count too, so a file holding just a view is not taken for new. The
  // count gives one row even when it is 0.
  Statement count(db, "SELECT count(*) FROM sqlite_schema");
  count.step();
  return count.integer(0) != 0;
}

[[noreturn]] void refuse(const std::string& why) { throw SqliteError(SQLITE_ERROR, why); }

void checkKnown(Database& db, int version) {
  // With kSchemaVersion 2, a 3 is refused as newer, while -1, or 0 with tables, is refused as
  // foreign. Versions 1 and 2 pass on their number alone.
  if (version > kSchemaVersion) {
    refuse("history schema version " + std::to_string(version) + " is newer than this program's " +
           std::to_string(kSchemaVersion));
  }
  if (version < 0 || (version == 0 && hasTables(db))) refuse("not a pelna history database");
}

}  // namespace

std::string_view kindName(AreaKind kind) {
  // These strings are stored, and the CHECK on area.kind lists the same three: a new kind needs a
  // schema step as well.
  switch (kind) {
    case AreaKind::netmail:
      return kKindNetmail;
    case AreaKind::overflow:
      return kKindOverflow;
    case AreaKind::echo:
      break;
  }
  return kKindEcho;
}

// An unknown name becomes echo instead of an error; the CHECK on area.kind keeps such names out of
// that table.
AreaKind kindOf(std::string_view name) {
  if (name == kKindNetmail) return AreaKind::netmail;
  if (name == kKindOverflow) return AreaKind::overflow;
  return AreaKind::echo;
}

int schemaVersion(Database& db) {
  Statement version(db, "PRAGMA user_version");
  version.step();
  return static_cast<int>(version.integer(0));
}

void prepareForWriting(Database& db) {
  const int version = schemaVersion(db);
  checkKnown(db, version);
  // A file at 0 runs both steps, one at 1 just the second, one at 2 none. SQLite rolls back table
  // creation and user_version alike. Without a transaction, a failure after the first CREATE would
  // leave tables at version 0, which checkKnown refuses from then on.
  for (int step = version; step < kSchemaVersion; ++step) db.execute(kSteps[step]);
  if (version != kSchemaVersion) db.execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
}

void noteAreasSeen(Database& db, std::int64_t firstPass, std::int64_t lastPass) {
  // Both ends of the range count, so one pass is given as its id twice. Rows that received nothing
  // are skipped. Taking min and max makes a repeated call harmless: an area at 1 to 1 that gets
  // mail in pass 3 becomes 1 to 3.
  Statement note(db,
                 "INSERT INTO area_seen (kind, tag, first_pass, last_pass) "
                 "SELECT kind, tag, min(pass_id), max(pass_id) FROM area "
                 "WHERE pass_id BETWEEN ?1 AND ?2 AND received > 0 GROUP BY kind, tag "
                 "ON CONFLICT (kind, tag) DO UPDATE SET first_pass = min(first_pass, excluded.first_pass), "
                 "last_pass = max(last_pass, excluded.last_pass)");
  note.bind(1, firstPass).bind(2, lastPass).run();
}

bool checkForReading(Database& db) {
  const int version = schemaVersion(db);
  checkKnown(db, version);
  // Version 0 gets this far just for a file without tables, so after false there is nothing to
  // query.
  if (version == 0) return false;
  // Version 2 only added tables: a version 1 file reads as one whose passes made no traffic rows.
  return true;
}

}  // namespace pelna::history
