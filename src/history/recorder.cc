#include "history/recorder.h"

#include <sqlite3.h>

#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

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

// The id of an area of the traffic tables, given one when it has none.
class AreaNames {
 public:
  explicit AreaNames(Database& db)
      : find_(db, "SELECT id FROM area_name WHERE kind = ?1 AND tag = ?2"),
        add_(db, "INSERT INTO area_name (kind, tag) VALUES (?1, ?2)"), db_(db) {}
  std::int64_t idOf(const AreaTraffic& area) {
    const std::string key = (area.netmail ? "n" : "e") + area.tag;
    if (const auto known = ids_.find(key); known != ids_.end()) return known->second;
    const std::string_view kind = area.netmail ? kKindNetmail : kKindEcho;
    find_.bindText(1, kind).bindBlob(2, area.tag);
    std::int64_t id = 0;
    if (find_.step()) {
      id = find_.integer(0);
    } else {
      add_.bindText(1, kind).bindBlob(2, area.tag).run();
      id = db_.lastInsertId();
    }
    find_.reset();
    return ids_[key] = id;
  }

 private:
  Statement find_, add_;
  Database& db_;
  std::unordered_map<std::string, std::int64_t> ids_;
};

// The id of a From name, given one when it has none.
class PosterNames {
 public:
  explicit PosterNames(Database& db)
      : find_(db, "SELECT id FROM poster WHERE name = ?1"), add_(db, "INSERT INTO poster (name) VALUES (?1)"),
        db_(db) {}
  std::int64_t idOf(const std::string& name) {
    if (const auto known = ids_.find(name); known != ids_.end()) return known->second;
    find_.bindBlob(1, name);
    std::int64_t id = 0;
    if (find_.step()) {
      id = find_.integer(0);
    } else {
      add_.bindBlob(1, name).run();
      id = db_.lastInsertId();
    }
    find_.reset();
    return ids_[name] = id;
  }

 private:
  Statement find_, add_;
  Database& db_;
  std::unordered_map<std::string, std::int64_t> ids_;
};

struct LinkCounts {
  std::int64_t messages = 0, bytes = 0, dupes = 0;
};

struct AreaKey {
  std::int64_t area;
  std::uint64_t key;
  bool operator==(const AreaKey&) const = default;
};
struct AreaKeyHash {
  std::size_t operator()(const AreaKey& k) const { return k.key ^ (static_cast<std::uint64_t>(k.area) * 0x9e3779b97f4a7c15ull); }
};

// Adds the pass's traffic to the day's rows, tells its dupes and forgets the keys that have
// left the window.
void recordTraffic(Database& db, std::int64_t day, const PassTraffic& traffic) {
  const std::int64_t oldestKept = day - traffic.dupeDays + 1;
  AreaNames areas(db);
  PosterNames posters(db);
  std::map<std::tuple<std::int64_t, int, int, int, int>, LinkCounts> links;
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> byPoster;
  std::map<std::tuple<std::int64_t, int, int>, std::int64_t> byOrigin;
  std::unordered_set<AreaKey, AreaKeyHash> seen;
  Statement lastSeen(db, "SELECT last_day FROM dupe_key WHERE area_id = ?1 AND key = ?2");
  std::vector<std::int64_t> ids;
  for (const PacketTraffic& packet : traffic.packets) {
    ids.clear();
    for (const AreaTraffic& area : packet.areas) {
      const std::int64_t id = areas.idOf(area);
      ids.push_back(id);
      LinkCounts& counts = links[{id, packet.link.zone, packet.link.net, packet.link.node, packet.link.point}];
      counts.messages += area.messages;
      counts.bytes += area.bytes;
      counts.dupes += area.dupes;
    }
    for (const PosterTraffic& poster : packet.posters) {
      byPoster[{ids.at(static_cast<std::size_t>(poster.area)), posters.idOf(poster.name)}] += poster.messages;
    }
    for (const OriginTraffic& origin : packet.origins) {
      byOrigin[{ids.at(static_cast<std::size_t>(origin.area)), origin.zone, origin.net}] += origin.messages;
    }
    for (const MessageKey& key : packet.keys) {
      const std::int64_t id = ids.at(static_cast<std::size_t>(key.area));
      bool dupe = !seen.insert({id, key.key}).second;
      if (!dupe) {
        lastSeen.bind(1, id).bind(2, static_cast<std::int64_t>(key.key));
        dupe = lastSeen.step() && lastSeen.integer(0) >= oldestKept;
        lastSeen.reset();
      }
      if (dupe) {
        links[{id, packet.link.zone, packet.link.net, packet.link.node, packet.link.point}].dupes += 1;
      }
    }
  }
  Statement addLink(db,
                    "INSERT INTO day_link (day, area_id, zone, net, node, point, messages, bytes, dupes) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT DO UPDATE SET "
                    "messages = messages + excluded.messages, bytes = bytes + excluded.bytes, "
                    "dupes = dupes + excluded.dupes");
  addLink.bind(1, day);
  for (const auto& [where, counts] : links) {
    const auto& [id, zone, net, node, point] = where;
    addLink.bind(2, id).bind(3, zone).bind(4, net).bind(5, node).bind(6, point);
    addLink.bind(7, counts.messages).bind(8, counts.bytes).bind(9, counts.dupes).run();
  }
  Statement addPoster(db,
                      "INSERT INTO day_poster (day, area_id, poster_id, messages) VALUES (?1, ?2, ?3, ?4) "
                      "ON CONFLICT DO UPDATE SET messages = messages + excluded.messages");
  addPoster.bind(1, day);
  for (const auto& [where, messages] : byPoster) addPoster.bind(2, where.first).bind(3, where.second).bind(4, messages).run();
  Statement addOrigin(db,
                      "INSERT INTO day_origin (day, area_id, zone, net, messages) VALUES (?1, ?2, ?3, ?4, ?5) "
                      "ON CONFLICT DO UPDATE SET messages = messages + excluded.messages");
  addOrigin.bind(1, day);
  for (const auto& [where, messages] : byOrigin) {
    const auto& [id, zone, net] = where;
    addOrigin.bind(2, id).bind(3, zone).bind(4, net).bind(5, messages).run();
  }
  Statement keep(db,
                 "INSERT INTO dupe_key (area_id, key, last_day) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT DO UPDATE SET last_day = max(last_day, excluded.last_day)");
  keep.bind(3, day);
  for (const AreaKey& key : seen) keep.bind(1, key.area).bind(2, static_cast<std::int64_t>(key.key)).run();
  Statement forget(db, "DELETE FROM dupe_key WHERE last_day < ?1");
  forget.bind(1, oldestKept).run();
}

}  // namespace

std::int64_t utcDay(std::int64_t utcSeconds) {
  constexpr std::int64_t kDay = 86400;
  return utcSeconds >= 0 ? utcSeconds / kDay : -((-utcSeconds + kDay - 1) / kDay);
}

void recordPass(const std::string& path, const PassEntry& pass, std::chrono::milliseconds wait) {
  recordPass(path, pass, PassTraffic{}, wait);
}

void recordPass(const std::string& path, const PassEntry& pass, const PassTraffic& traffic,
                std::chrono::milliseconds wait) {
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
  recordTraffic(db, utcDay(pass.started), traffic);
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
