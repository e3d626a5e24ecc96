#include "history/recorder.h"

#include <sqlite3.h>

#include "history/schema.h"
#include "history/sqlite.h"

namespace pelna::history {

namespace {

std::string_view kindName(AreaKind kind) {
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

AreaKind kindOf(const std::string& name) {
  if (name == kKindNetmail) return AreaKind::netmail;
  if (name == kKindOverflow) return AreaKind::overflow;
  return AreaKind::echo;
}

// A file still in rollback-journal mode (a new one, which was created in the pass's
// transaction) is switched to the write-ahead log, which it then keeps. Only speed depends on
// it: when another connection holds the file and it cannot be switched now, a later pass does.
void useWriteAheadLog(Database& db) {
  Statement mode(db, "PRAGMA journal_mode");
  if (mode.step() && mode.bytes(0) == "wal") return;
  mode.reset();
  sqlite3_exec(db.handle(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
}

// The log is moved into the file and emptied once it holds this many pages, about fourteen
// passes of fifty areas: each new process reads the whole log to rebuild its index, so a
// long log costs every pass, and a checkpoint, with its two syncs, costs the pass that runs it.
constexpr int kLogPagesBeforeCheckpoint = 100;

int noteLogPages(void* pages, sqlite3*, const char*, int inLog) {
  *static_cast<int*>(pages) = inLog;
  return SQLITE_OK;
}

// The pass is committed whatever the checkpoint does: one that cannot run now (a reader in
// the log, a full disk) is left to a later pass, and never waits for a reader to finish.
void checkpointLongLog(Database& db, int pagesInLog) {
  if (pagesInLog < kLogPagesBeforeCheckpoint) return;
  sqlite3_busy_timeout(db.handle(), 0);
  sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

}  // namespace

void recordPass(const std::string& path, const PassEntry& pass, std::chrono::milliseconds wait) {
  Database db(path, OpenFor::writing);
  db.setBusyTimeout(wait);
  // Said as such, before the log and its index, which cannot be made beside it, fail to open.
  if (sqlite3_db_readonly(db.handle(), "main") == 1) {
    throw SqliteError(SQLITE_READONLY, sqlite3_errstr(SQLITE_READONLY));
  }
  // The log's frames are synced by the checkpoint that moves them into the file, not at each
  // commit: a pass is whole or absent after a crash, and the last passes may be lost with
  // the power. The log is left for the next pass rather than checkpointed at every close.
  db.keepLogOnClose();
  db.execute("PRAGMA synchronous = NORMAL");
  int pagesInLog = 0;
  sqlite3_wal_hook(db.handle(), noteLogPages, &pagesInLog);
  Transaction transaction(db);
  prepareForWriting(db);
  Statement insertPass(db,
                       "INSERT INTO pass (started, ended, mail_dir, packets, messages, netmail, for_you, report, "
                       "exit_status, version) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  insertPass.bind(1, pass.started).bind(2, pass.ended).bindText(3, pass.mailDir);
  insertPass.bind(4, pass.packets).bind(5, pass.messages).bind(6, pass.netmail).bind(7, pass.forYou);
  if (pass.report) {
    insertPass.bindText(8, *pass.report);
  } else {
    insertPass.bindNull(8);
  }
  insertPass.bind(9, pass.exitStatus).bindText(10, pass.version);
  insertPass.run();
  const std::int64_t passId = db.lastInsertId();
  Statement insertArea(db,
                       "INSERT INTO area (pass_id, row, kind, tag, received, for_you) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  insertArea.bind(1, passId);
  for (const AreaEntry& area : pass.areas) {
    insertArea.bind(2, area.row).bindText(3, kindName(area.kind)).bindBlob(4, area.tag);
    insertArea.bind(5, area.received).bind(6, area.forYou);
    insertArea.run();
  }
  noteAreasSeen(db, passId, passId);
  transaction.commit();
  useWriteAheadLog(db);
  checkpointLongLog(db, pagesInLog);
}

std::vector<PassEntry> readPasses(const std::string& path) {
  Database db(path, OpenFor::reading);
  std::vector<PassEntry> passes;
  if (!checkForReading(db)) return passes;
  Statement pass(db,
                 "SELECT id, started, ended, mail_dir, packets, messages, netmail, for_you, report, exit_status, "
                 "version FROM pass ORDER BY id");
  Statement area(db, "SELECT row, kind, tag, received, for_you FROM area WHERE pass_id = ?1 ORDER BY row");
  while (pass.step()) {
    PassEntry entry;
    entry.started = pass.integer(1);
    entry.ended = pass.integer(2);
    entry.mailDir = pass.bytes(3);
    entry.packets = pass.integer(4);
    entry.messages = pass.integer(5);
    entry.netmail = pass.integer(6);
    entry.forYou = pass.integer(7);
    if (!pass.isNull(8)) entry.report = pass.bytes(8);
    entry.exitStatus = static_cast<int>(pass.integer(9));
    entry.version = pass.bytes(10);
    area.bind(1, pass.integer(0));
    while (area.step()) {
      entry.areas.push_back({static_cast<int>(area.integer(0)), kindOf(area.bytes(1)), area.bytes(2), area.integer(3),
                             area.integer(4)});
    }
    area.reset();
    passes.push_back(std::move(entry));
  }
  return passes;
}

}  // namespace pelna::history
