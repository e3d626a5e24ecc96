#include "history/schema.h"

#include <gtest/gtest.h>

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
      EXPECT_EQ(e.what(), c.want);
    }
  }
}

TEST(HistorySchema, AFileThatIsNotSqliteIsRefusedBySqlite) {
  testing::TempDir dir;
  dir.write("h.sqlite", std::string(4096, 'x'));
  Database db(dir.at("h.sqlite"), OpenFor::writing);
  try {
    prepareForWriting(db);
    ADD_FAILURE() << "accepted";
  } catch (const SqliteError& e) {
    EXPECT_STREQ(e.what(), "file is not a database");
  }
  EXPECT_EQ(dir.read("h.sqlite"), std::string(4096, 'x'));
}

}  // namespace
}  // namespace pelna::history
