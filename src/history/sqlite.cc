#include "history/sqlite.h"

#include <sqlite3.h>

#include <cerrno>

namespace pelna::history {

Database::Database(const std::string& path, OpenFor mode) {
  if (mode == OpenFor::writing) {
    open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    return;
  }
  open(path, SQLITE_OPEN_READONLY);
  // A hot rollback journal, or a write-ahead log whose index no connection has built yet,
  // needs a writer's hand once; then the file is read read-only.
  const int rc = sqlite3_exec(db_, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  if (rc == SQLITE_READONLY_ROLLBACK || rc == SQLITE_READONLY_RECOVERY || rc == SQLITE_READONLY_CANTINIT) {
    sqlite3_close(db_);
    db_ = nullptr;
    open(path, SQLITE_OPEN_READWRITE);
    execute("PRAGMA schema_version");
    sqlite3_close(db_);
    db_ = nullptr;
    open(path, SQLITE_OPEN_READONLY);
  }
}

void Database::open(const std::string& path, int flags) {
  // A name, never a URI: SQLite may be built to read "file:..." as one.
  const std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
  const int rc = sqlite3_open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError(rc, message);
  }
  sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() { sqlite3_close(db_); }

void Database::setBusyTimeout(std::chrono::milliseconds wait) {
  const int rc = sqlite3_busy_timeout(db_, static_cast<int>(wait.count()));
  if (rc != SQLITE_OK) fail(rc);
}

void Database::keepLogOnClose() {
  const int rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (rc != SQLITE_OK) fail(rc);
}

void Database::execute(const std::string& sql) {
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc);
}

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

void Database::fail(int code) const {
  const int errcode = sqlite3_extended_errcode(db_);
  // A write-ahead log or its index that cannot grow on a full file system is a full disk,
  // whatever the write that met it.
  if ((code & 0xff) == SQLITE_IOERR && sqlite3_system_errno(db_) == ENOSPC) {
    throw SqliteError(code, sqlite3_errstr(SQLITE_FULL));
  }
  // The connection's message belongs to the last call that failed; an error code from
  // elsewhere (a busy handler's give-up seen only as a code) gets SQLite's text for it.
  throw SqliteError(code, (errcode & 0xff) == (code & 0xff) ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
}

Statement::Statement(Database& db, std::string_view sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) db.fail(rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
  if (const int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) db_.fail(rc);
  return *this;
}

Statement& Statement::bindText(int index, std::string_view value) {
  if (const int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      rc != SQLITE_OK) {
    db_.fail(rc);
  }
  return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
  // A blob of no bytes is still a blob, never NULL: a pointer that is not null says so.
  static const char none = 0;
  const char* data = bytes.empty() ? &none : bytes.data();
  if (const int rc = sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT); rc != SQLITE_OK) {
    db_.fail(rc);
  }
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (const int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) db_.fail(rc);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(stmt_);
  db_.fail(rc);
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

void Statement::reset() { sqlite3_reset(stmt_); }

std::int64_t Statement::integer(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string Statement::bytes(int index) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
  const int n = sqlite3_column_bytes(stmt_, index);
  return data == nullptr ? std::string() : std::string(data, static_cast<std::size_t>(n));
}

int Statement::columns() const { return sqlite3_column_count(stmt_); }

bool Statement::isNull(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

Transaction::Transaction(Database& db) : db_(db) { db_.execute("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  db_.execute("COMMIT");
  open_ = false;
}

}  // namespace pelna::history
