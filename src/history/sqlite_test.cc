/*
 * Exercises the SQLite wrapper on real files: bytes stored and read back, error codes and
 * messages, rollback at the end of a scope, and two connections after one lock. Each test makes
 * its own directory and database, so they share no state and can run in any order.
 */
#include "history/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "testing/test_support.h"

namespace pelna::history {
namespace {

TEST(Sqlite, BlobsKeepEveryByteAndEmptyIsNotNull) {
  testing::TempDir dir;
  Database db(dir.at("t.sqlite"), OpenFor::writing);
  db.execute("CREATE TABLE t (b BLOB)");
  const struct {
    // The length 3 is given because a string built from the bare literal would stop at the zero
    // byte and hold only "A".
    std::string bytes;
  } rows[] = {{""}, {std::string("A\0B", 3)}, {"\x1b[2J\xff\x80"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    Statement insert(db, "INSERT INTO t VALUES (?1)");
    insert.bindBlob(1, row.bytes).run();
    // Rows of earlier cases stay in the table, so the row is found by last_insert_rowid(), which
    // works only on the connection that inserted it.
    Statement read(db, "SELECT b, b IS NULL FROM t WHERE rowid = last_insert_rowid()");
    ASSERT_TRUE(read.step());
    EXPECT_EQ(read.bytes(0), row.bytes);
    // SQLite has to answer this, as bytes() returns an empty string for NULL and for an empty blob
    // alike.
    EXPECT_EQ(read.integer(1), 0);
  }
}

TEST(Sqlite, ErrorsCarrySqlitesMessage) {
  testing::TempDir dir;
  Database db(dir.at("t.sqlite"), OpenFor::writing);
  try {
    db.execute("SELECT * FROM missing");
    ADD_FAILURE() << "no error";
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.code(), SQLITE_ERROR);
    EXPECT_STREQ(e.what(), "no such table: missing");
  }
  try {
    // Opening for reading does not pass SQLITE_OPEN_CREATE, so a missing file is an error and not
    // a new empty database.
    Database missing(dir.at("none.sqlite"), OpenFor::reading);
    ADD_FAILURE() << "opened a missing file";
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
    EXPECT_STREQ(e.what(), "unable to open database file");
  }
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
  testing::TempDir dir;
  Database db(dir.at("t.sqlite"), OpenFor::writing);
  db.execute("CREATE TABLE t (n INTEGER)");
  {
    Transaction kept(db);
    db.execute("INSERT INTO t VALUES (1)");
    kept.commit();
  }
  {
    // The scope ends without commit(), so the destructor rolls back before the sum is read.
    // Otherwise this connection would see its own row, giving a count of 2 and a sum of 3.
    Transaction dropped(db);
    db.execute("INSERT INTO t VALUES (2)");
  }
  Statement sum(db, "SELECT count(*), sum(n) FROM t");
  ASSERT_TRUE(sum.step());
  EXPECT_EQ(sum.integer(0), 1);
  EXPECT_EQ(sum.integer(1), 1);
}

TEST(Sqlite, SecondWriterIsBusyAfterItsTimeout) {
  testing::TempDir dir;
  Database first(dir.at("t.sqlite"), OpenFor::writing);
  first.execute("CREATE TABLE t (n INTEGER)");
  // BEGIN IMMEDIATE takes the write lock at once, so the second connection is refused in its
  // Transaction constructor, before it writes anything.
  Transaction holding(first);
  Database second(dir.at("t.sqlite"), OpenFor::writing);
  second.setBusyTimeout(std::chrono::milliseconds(0));
  try {
    Transaction blocked(second);
    ADD_FAILURE() << "second writer got the lock";
  } catch (const SqliteError& e) {
    EXPECT_EQ(e.code(), SQLITE_BUSY);
    EXPECT_STREQ(e.what(), "database is locked");
  }
}

}  // namespace
}  // namespace pelna::history
