#pragma once
// A small RAII wrapper over SQLite's C API: a database connection, a prepared statement and
// a transaction. Every error is raised as SqliteError with SQLite's own message.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace pelna::history {

/// How long a connection waits for another one's write by default (a recorder for another
/// writer, pelna-stats for a pass): long enough for a pass of another mail directory to commit.
inline constexpr std::chrono::milliseconds kDefaultBusyWait{5000};

/// A failed SQLite call: SQLite's result code and its message ("database is locked").
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  /// SQLite's primary result code (SQLITE_BUSY, SQLITE_FULL, ...).
  int code() const { return code_ & 0xff; }
  /// The extended result code.
  int extendedCode() const { return code_; }

 private:
  int code_;
};

/// How a database file is opened.
enum class OpenFor {
  reading,  ///< must exist; never written, but for SQLite rolling back a writer killed mid-commit
  writing,  ///< created when missing
};

/// One connection to a database file, closed when it goes.
class Database {
 public:
  /// Opens the file named `path` (a name, never read as a URI); fails when SQLite cannot.
  /// For reading, a transaction that a killed writer left half done (a hot journal, which a
  /// read-only connection cannot roll back) is rolled back first, as any writer would.
  Database(const std::string& path, OpenFor mode);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Database& operator=(Database&&) = delete;

  /// Waits up to `wait` for another connection's lock before a call fails as busy.
  void setBusyTimeout(std::chrono::milliseconds wait);
  /// Leaves the write-ahead log as it is when the connection closes, for the next writer or
  /// a later checkpoint to move into the file, instead of checkpointing it then.
  void keepLogOnClose();
  /// Runs one or more statements that take no parameters and give no rows.
  void execute(const std::string& sql);
  /// The id of the row inserted last through this connection.
  std::int64_t lastInsertId() const;
  /// The connection's handle, for the statements.
  sqlite3* handle() const { return db_; }
  /// Raises SqliteError for result code `code` with the connection's message.
  [[noreturn]] void fail(int code) const;

 private:
  void open(const std::string& path, int flags);
  sqlite3* db_ = nullptr;
};

/// A prepared statement of one connection. Parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  /// Binds a whole number to parameter `index`.
  Statement& bind(int index, std::int64_t value);
  /// Binds a text (UTF-8 or ASCII) to parameter `index`.
  Statement& bindText(int index, std::string_view value);
  /// Binds bytes as a blob to parameter `index`.
  Statement& bindBlob(int index, std::string_view bytes);
  /// Binds NULL to parameter `index`.
  Statement& bindNull(int index);
  /// Steps once: true while it gives a row, false once it is done.
  bool step();
  /// Steps through to the end, for a statement that gives no rows.
  void run();
  /// Makes the statement ready to step again from the start, its bindings kept.
  void reset();
  /// Column `index` of the current row as a whole number (0 for NULL).
  std::int64_t integer(int index) const;
  /// Column `index` of the current row as bytes (empty for NULL).
  std::string bytes(int index) const;
  /// True when column `index` of the current row is NULL.
  bool isNull(int index) const;
  /// How many columns the statement's rows have.
  int columns() const;

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

/// A write transaction: BEGIN IMMEDIATE when made, rolled back when it goes uncommitted.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  /// Commits; after this the transaction does nothing when it goes.
  void commit();

 private:
  Database& db_;
  bool open_ = true;
};

}  // namespace pelna::history
