/*
 * Checks which files the schema code accepts, refuses and moves forward, using real database files
 * in a temporary directory for each test. The first tests call the schema functions directly on
 * new, foreign and damaged files. The later ones start from a version 1 file and go through
 * recordPass, then look at the version, the tables and the passes read back, both when the move
 * commits and when it is undone.
 */
#include "history/schema.h"

#include <gtest/gtest.h>

#include "history/recorder.h"
#include "testing/history_fixture.h"
#include "testing/test_support.h"

namespace pelna::history {
namespace {

TEST(HistorySchema, NewFileIsCreatedAtTheCurrentVersion) {
  testing::TempDir dir;
  Database db(dir.at("h.sqlite"), OpenFor::writing);
  EXPECT_EQ(schemaVersion(db), 0);
  EXPECT_FALSE(checkForReading(db));
  prepareForWriting(db);
  EXPECT_EQ(schemaVersion(db), kSchemaVersion);
  EXPECT_TRUE(checkForReading(db));
  // The inner ORDER BY fixes the order of the names. The two sqlite_autoindex entries come from
  // the UNIQUE constraints on area_name and poster.
  Statement tables(db, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema ORDER BY name)");
  ASSERT_TRUE(tables.step());
  EXPECT_EQ(tables.bytes(0),
            "area area_name area_seen day_link day_origin day_poster dupe_key dupe_key_by_day pass pass_by_time "
            "poster sqlite_autoindex_area_name_1 sqlite_autoindex_poster_1");
  prepareForWriting(db);  // a second time changes nothing
  EXPECT_EQ(schemaVersion(db), kSchemaVersion);
}

TEST(HistorySchema, FilesThisProgramCannotUseAreRefused) {
  testing::TempDir dir;
  const struct {
    const char* name;
    std::string setUp;  // SQL run on a new file
    bool forWriting;
    std::string want;
  } cases[] = {
      {"newer", "PRAGMA user_version = 3", true,
       "history schema version 3 is newer than this program's 2"},
      {"newer-read", "PRAGMA user_version = 7", false,
       "history schema version 7 is newer than this program's 2"},
      {"foreign", "CREATE TABLE accounts (id INTEGER)", true, "not a pelna history database"},
      {"foreign-read", "CREATE TABLE accounts (id INTEGER)", false, "not a pelna history database"},
      {"negative", "PRAGMA user_version = -1", true, "not a pelna history database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that test reading also open for writing, since the file has to be created and given
    // its setup SQL first.
    Database db(dir.at(std::string(c.name) + ".sqlite"), OpenFor::writing);
    db.execute(c.setUp);
    try {
      if (c.forWriting) {
        prepareForWriting(db);
      } else {
        checkForReading(db);
      }
      ADD_FAILURE() << "accepted";
    } catch (const SqliteError& e) {
      // The text tells the two refusals apart: a version check that gave the wrong reason would
      // still throw SqliteError.
      EXPECT_EQ(e.what(), c.want);
    }
  }
}

TEST(HistorySchema, AFileThatIsNotSqliteIsRefusedBySqlite) {
  testing::TempDir dir;
  dir.write("h.sqlite", std::string(4096, 'x'));
  // Opening for writing succeeds, as SQLite does not look at the content until the first
  // statement; the error comes from reading the version.
  Database db(dir.at("h.sqlite"), OpenFor::writing);
  try {
    prepareForWriting(db);
    ADD_FAILURE() << "accepted";
  } catch (const SqliteError& e) {
    EXPECT_STREQ(e.what(), "file is not a database");
  }
  EXPECT_EQ(dir.read("h.sqlite"), std::string(4096, 'x'));
}

// Has to match the rows writeVersion1History puts in the file. The second pass, without areas or
// report, covers an empty table and a NULL report.
std::vector<PassEntry> version1Passes() {
  PassEntry first{1797724800, 1797724802, "/srv/ftn", 1, 3, 1, 1, "2.msg", 0, "1.2",
                  {{0, AreaKind::netmail, "NETMAIL", 1, 1}, {1, AreaKind::echo, "FIDO.ES", 2, 0}}};
  PassEntry second{1797728400, 1797728400, "/srv/ftn", 0, 0, 0, 0, std::nullopt, 0, "1.2", {}};
  return {first, second};
}

TEST(HistorySchema, AVersion1FileReadsAsItIsAndItsNextPassMovesItForwardKeepingItsPasses) {
  testing::TempDir dir;
  const std::string path = dir.at("h.sqlite");
  testing::writeVersion1History(path);
  {
    // The block closes this connection before recordPass opens the file to write.
    Database db(path, OpenFor::reading);
    EXPECT_EQ(schemaVersion(db), 1);
    EXPECT_TRUE(checkForReading(db));
  }
  EXPECT_EQ(readPasses(path), version1Passes());

  // Starts 86400 seconds after the first pass, so on the next day. Its netmail row received 0, to
  // show that such a row does not move area_seen.
  PassEntry third{1797811200, 1797811201, "/srv/ftn", 1, 1, 0, 0, "3.msg", 0, "1.2",
                  {{0, AreaKind::netmail, "NETMAIL", 0, 0}, {1, AreaKind::echo, "FIDO.ES", 1, 0}}};
  PassTraffic traffic;
  traffic.packets.push_back({{2, 5020, 100, 0}, {{false, "FIDO.ES", 1, 40}}, {{0, "Joe", 1}}, {{0, 2, 5020, 1}},
                             {{0, 42}}});
  recordPass(path, third, traffic);
  std::vector<PassEntry> want = version1Passes();
  want.push_back(third);
  EXPECT_EQ(readPasses(path), want);
  Database db(path, OpenFor::reading);
  EXPECT_EQ(schemaVersion(db), kSchemaVersion);
  Statement rows(db,
                 "SELECT (SELECT group_concat(kind || ' ' || CAST(tag AS TEXT) || ' ' || first_pass || ' ' || last_pass, "
                 "', ') FROM area_seen), (SELECT day || ' ' || messages || ' ' || bytes || ' ' || dupes FROM day_link), "
                 "(SELECT count(*) FROM dupe_key)");
  ASSERT_TRUE(rows.step());
  // FIDO.ES had mail in passes 1 and 3, so its last pass moves to 3; NETMAIL stays at 1. The
  // table's primary key puts echo before netmail.
  EXPECT_EQ(rows.bytes(0), "echo FIDO.ES 1 3, netmail NETMAIL 1 1");
  // 1797811200 / 86400 is 20808 exactly, midnight UTC, so this expects a local day equal to the
  // UTC one. The message is no dupe because the tables just created held no keys.
  EXPECT_EQ(rows.bytes(1), "20808 1 40 0");
  EXPECT_EQ(rows.integer(2), 1);
}

TEST(HistorySchema, AMoveForwardThatCannotBeRecordedLeavesTheFileAtVersion1) {
  testing::TempDir dir;
  const std::string path = dir.at("h.sqlite");
  // The trigger makes the insert of the pass row fail, so the schema step done for the same
  // recording has to be rolled back with it.
  testing::writeVersion1History(path, "CREATE TRIGGER refuse BEFORE INSERT ON pass BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  PassEntry pass{1797811200, 1797811201, "/srv/ftn", 0, 0, 0, 0, std::nullopt, 0, "1.2", {}};
  EXPECT_THROW(recordPass(path, pass), SqliteError);
  Database db(path, OpenFor::reading);
  EXPECT_EQ(schemaVersion(db), 1);
  // area_name is the first table the step to version 2 creates; its absence shows that the tables
  // went too, not just the number.
  Statement tables(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'area_name'");
  ASSERT_TRUE(tables.step());
  EXPECT_EQ(tables.integer(0), 0);
  EXPECT_EQ(readPasses(path), version1Passes());
}

}  // namespace
}  // namespace pelna::history
