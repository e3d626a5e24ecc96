#include "history/recorder.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>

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

// The id of a name of the traffic tables (an area's kind and tag, a poster's name), given
// one when it has none: looked up once a pass, added once.
class NameIds {
 public:
  /// `find` selects the id of the name its parameters give; `add` inserts them.
  NameIds(Database& db, const char* find, const char* add) : find_(db, find), addSql_(add), db_(db) {}
  /// The id of the name that `key` stands for in this pass; `bind` binds the name's
  /// parameters to a statement of the two.
  std::int64_t idOf(const std::string& key, const std::function<void(Statement&)>& bind) {
    if (const auto known = ids_.find(key); known != ids_.end()) return known->second;
    bind(find_);
    std::int64_t id = 0;
    if (find_.step()) {
      id = find_.integer(0);
    } else {
      if (!add_) add_.emplace(db_, addSql_);
      bind(*add_);
      add_->run();
      id = db_.lastInsertId();
    }
    find_.reset();
    return ids_[key] = id;
  }

 private:
  Statement find_;
  const char* addSql_;
  std::optional<Statement> add_;  // made once a name is new
  Database& db_;
  std::unordered_map<std::string, std::int64_t> ids_;
};

std::int64_t areaId(NameIds& areas, const AreaTraffic& area) {
  const std::string_view kind = area.netmail ? kKindNetmail : kKindEcho;
  return areas.idOf((area.netmail ? "n" : "e") + area.tag,
                    [&](Statement& s) { s.bindText(1, kind).bindBlob(2, area.tag); });
}

std::int64_t posterId(NameIds& posters, const std::string& name) {
  return posters.idOf(name, [&](Statement& s) { s.bindBlob(1, name); });
}

struct LinkCounts {
  std::int64_t messages = 0, bytes = 0, dupes = 0;
};

// A key of a packet of this pass: its area, and the packet (its place in the pass) and link.
struct Sighting {
  std::int64_t area;
  std::uint64_t key;
  std::size_t packet;
  std::tuple<std::int64_t, int, int, int, int> link;
};

// Adds the pass's traffic to the day's rows, tells its dupes and forgets the keys that have
// left the window. The keys past the window go first, so every key still kept was seen within
// it: a key met first in this pass that is kept already is a dupe.
void recordTraffic(Database& db, std::int64_t day, const PassTraffic& traffic) {
  const std::int64_t oldestKept = day - traffic.dupeDays + 1;
  Statement forget(db, "DELETE FROM dupe_key WHERE last_day < ?1");
  forget.bind(1, oldestKept).run();
  if (traffic.packets.empty()) return;
  NameIds areas(db, "SELECT id FROM area_name WHERE kind = ?1 AND tag = ?2",
                "INSERT INTO area_name (kind, tag) VALUES (?1, ?2)");
  NameIds posters(db, "SELECT id FROM poster WHERE name = ?1", "INSERT INTO poster (name) VALUES (?1)");
  std::map<std::tuple<std::int64_t, int, int, int, int>, LinkCounts> links;
  std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> byPoster;
  std::map<std::tuple<std::int64_t, int, int>, std::int64_t> byOrigin;
  std::vector<Sighting> sightings;
  std::vector<std::int64_t> ids;
  for (std::size_t p = 0; p < traffic.packets.size(); ++p) {
    const PacketTraffic& packet = traffic.packets[p];
    ids.clear();
    for (const AreaTraffic& area : packet.areas) {
      const std::int64_t id = areaId(areas, area);
      ids.push_back(id);
      LinkCounts& counts = links[{id, packet.link.zone, packet.link.net, packet.link.node, packet.link.point}];
      counts.messages += area.messages;
      counts.bytes += area.bytes;
      counts.dupes += area.dupes;
    }
    for (const PosterTraffic& poster : packet.posters) {
      byPoster[{ids.at(static_cast<std::size_t>(poster.area)), posterId(posters, poster.name)}] += poster.messages;
    }
    for (const OriginTraffic& origin : packet.origins) {
      byOrigin[{ids.at(static_cast<std::size_t>(origin.area)), origin.zone, origin.net}] += origin.messages;
    }
    for (const MessageKey& key : packet.keys) {
      const std::int64_t id = ids.at(static_cast<std::size_t>(key.area));
      const std::tuple<std::int64_t, int, int, int, int> link{id, packet.link.zone, packet.link.net, packet.link.node,
                                                              packet.link.point};
      sightings.push_back({id, key.key, p, link});
    }
  }
  // In the order of the table's key, each insert lands beside the one before; of the packets
  // that had a key, the first in the pass brought it, the others a dupe.
  std::sort(sightings.begin(), sightings.end(), [](const Sighting& a, const Sighting& b) {
    return std::tie(a.area, a.key, a.packet) < std::tie(b.area, b.key, b.packet);
  });
  std::vector<Sighting> firsts;
  for (const Sighting& sighting : sightings) {
    if (!firsts.empty() && firsts.back().area == sighting.area && firsts.back().key == sighting.key) {
      links[sighting.link].dupes += 1;
    } else {
      firsts.push_back(sighting);
    }
  }
  Statement keep(db, "INSERT OR IGNORE INTO dupe_key (area_id, key, last_day) VALUES (?1, ?2, ?3)");
  std::optional<Statement> seenAgain;  // made at the first dupe
  keep.bind(3, day);
  for (const Sighting& first : firsts) {
    keep.bind(1, first.area).bind(2, static_cast<std::int64_t>(first.key)).run();
    if (sqlite3_changes(db.handle()) == 0) {  // kept from an earlier pass, within the window
      links[first.link].dupes += 1;
      if (!seenAgain) {
        seenAgain.emplace(db, "UPDATE dupe_key SET last_day = max(last_day, ?3) WHERE area_id = ?1 AND key = ?2");
        seenAgain->bind(3, day);
      }
      seenAgain->bind(1, first.area).bind(2, static_cast<std::int64_t>(first.key)).run();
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
}

}  // namespace

std::int64_t localDay(Database& db, std::int64_t utcSeconds) {
  // The same expression pelna-stats groups the area rows' passes by, so that a pass's
  // traffic and its area rows fall on one day in any TZ, midnight and summer time included.
  Statement day(db, "SELECT CAST(strftime('%s', ?1, 'unixepoch', 'localtime') AS INTEGER) / 86400");
  day.bind(1, utcSeconds);
  day.step();
  return day.integer(0);
}

void recordPass(const std::string& path, const PassEntry& pass, std::chrono::milliseconds wait) {
  recordPass(path, pass, PassTraffic{}, wait);
}

void recordPass(const std::string& path, const PassEntry& pass, const PassTraffic& traffic,
                std::chrono::milliseconds wait) {
  PassRecorder(path, wait).record(pass, traffic);
}

PassRecorder::PassRecorder(const std::string& path, std::chrono::milliseconds wait)
    : db_(path, OpenFor::writing) {
  Database& db = db_;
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
  // A pass that brings many new keys dirties more pages than the default cache holds, which
  // would spill them into the log before the commit.
  db.execute("PRAGMA cache_size = -32768");
  sqlite3_wal_hook(db.handle(), noteLogPages, &pagesInLog_);
  // The schema is read now, outside the transaction; a writer that changes it meanwhile
  // makes the statements read it again.
  Statement schema(db, "SELECT count(*) FROM sqlite_schema");
  schema.step();
}

void PassRecorder::record(const PassEntry& pass, const PassTraffic& traffic) {
  Database& db = db_;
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
  recordTraffic(db, localDay(db, pass.started), traffic);
  transaction.commit();
  useWriteAheadLog(db);
  checkpointLongLog(db, pagesInLog_);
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
