/*
 * Builds known pass histories in several forms. One table of passes feeds both fixturePacket,
 * which turns its messages into packet bytes, and historyFixtureEntries, which works out the rows
 * that belong to them, so the two agree as long as both read the same table. writeHistoryFixture
 * records those rows through the history's own code. The other writers fill a database by SQL, one
 * with many generated tags and one with the version 1 schema, and rowsOf reads back a query's
 * result as text.
 */
#include "testing/history_fixture.h"

#include <ctime>

#include "history/schema.h"
#include "history/sqlite.h"
#include "testing/test_support.h"

namespace pelna::testing {

namespace {

constexpr std::int64_t kDay1 = 1797811200;  // 2026-12-21 00:00:00 UTC
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;

const std::string kNode = "/srv/ftn/node";
const std::string kPoint = "/srv/ftn/point";

FixtureMessage echo(const std::string& area, bool forYou = false) { return {area, forYou}; }
FixtureMessage netmail(bool forYou = false) { return {"", forYou}; }

}  // namespace

const std::vector<FixturePass>& historyFixturePasses() {
  // Built once and in time order, which the report numbering further down relies on. The fourth
  // pass has no packets, the sixth could not write its report, and the last runs over midnight,
  // from 23:59:30 to 00:00:05.
  static const std::vector<FixturePass> passes = {
      {kNode, kDay1 + 6 * kHour, kDay1 + 6 * kHour + 2,
       {{echo("R50.SYSOP", true), echo("FIDOTEST.DAILY"), echo("R50.SYSOP")},
        {netmail(true), echo("R50.SYSOP"), echo("FIDOTEST.DAILY")}}},
      {kPoint, kDay1 + 7 * kHour + 30 * 60, kDay1 + 7 * kHour + 30 * 60 + 1,
       {{echo("LINUX.DEVELOPMENT.A", true), echo("FIDOTEST.DAILY"), echo("LINUX.DEVELOPMENT.B"),
         echo("LINUX.DEVELOPMENT.A")}}},
      {kNode, kDay1 + kDay + 6 * kHour, kDay1 + kDay + 6 * kHour + 3,
       {{echo("FIDOTEST.DAILY"), echo("FIDOTEST.DAILY", true), netmail(), echo("R50.SYSOP")},
        {echo("FIDOTEST.DAILY"), netmail(), echo("FIDOTEST.DAILY")}}},
      {kPoint, kDay1 + kDay + 18 * kHour, kDay1 + kDay + 18 * kHour, {}},
      {kNode, kDay1 + 2 * kDay + 6 * kHour, kDay1 + 2 * kDay + 6 * kHour + 1,
       {{echo("FIDOTEST.DAILY", true), echo("LINUX.DEVELOPMENT.B"), echo("FIDOTEST.DAILY", true),
         echo("FIDOTEST.DAILY")}}},
      {kPoint, kDay1 + 2 * kDay + 12 * kHour, kDay1 + 2 * kDay + 12 * kHour + 1,
       {{echo("FIDOTEST.DAILY")}}, true},
      {kPoint, kDay1 + 2 * kDay + 23 * kHour + 59 * 60 + 30, kDay1 + 3 * kDay + 5,
       {{echo("FIDOTEST.DAILY"), netmail(true)}}},
  };
  return passes;
}

std::string fixturePacket(const FixturePass& pass, std::size_t index) {
  std::vector<std::string> messages;
  // at() throws for an index past the pass's packets, so a pass without packets has no valid
  // index.
  for (const FixtureMessage& m : pass.packets.at(index)) {
    const std::string to = m.forYou ? kHistoryUser : "All";
    // An empty area stands for netmail, which gets no AREA line; an echo message carries its tag
    // on the first line of the text.
    messages.push_back(packedMessage(to, m.area.empty() ? "hello\r" : "AREA:" + m.area + "\rhello\r"));
  }
  return packet(messages);
}

ClockReading utcReading(std::int64_t utc) {
  const std::time_t t = static_cast<std::time_t>(utc);
  std::tm parts{};
  ::gmtime_r(&t, &parts);
  // std::tm counts years from 1900 and months from 0, so 126 and 11 become 2026 and 12.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, 0};
}

std::vector<history::PassEntry> historyFixtureEntries() {
  std::vector<history::PassEntry> entries;
  std::vector<std::pair<std::string, int>> reportsIn;  // mail directory, reports written
  for (const FixturePass& pass : historyFixturePasses()) {
    history::PassEntry entry;
    entry.started = pass.started;
    entry.ended = pass.ended;
    entry.mailDir = pass.mailDir;
    entry.packets = static_cast<std::int64_t>(pass.packets.size());
    entry.exitStatus = pass.reportUnwritable ? 1 : 0;
    entry.version = std::string(kVersion);
    // Without packets or with an unwritable report, the entry keeps its times, packet count and
    // exit status but gets no report name, areas or message counts.
    if (!pass.packets.empty() && !pass.reportUnwritable) {
      int* written = nullptr;
      for (auto& [dir, n] : reportsIn) {
        if (dir == pass.mailDir) written = &n;
      }
      // The pointer into reportsIn is taken after the insertion, which may move the elements, and
      // is used before the next one.
      if (written == nullptr) written = &reportsIn.emplace_back(pass.mailDir, 0).second;
      // Numbers start at 2 and run separately per directory, skipping passes that wrote none: the
      // node's three reports are 2, 3 and 4.msg, the point's two are 2 and 3.msg.
      entry.report = std::to_string(2 + (*written)++) + ".msg";
      // Netmail is put at index 0 even if the pass received none, because the loop below takes
      // areas[0] as the netmail row.
      entry.areas.push_back({0, history::AreaKind::netmail, "NETMAIL", 0, 0});
      for (const auto& packetMessages : pass.packets) {
        for (const FixtureMessage& m : packetMessages) {
          history::AreaEntry* row = &entry.areas[0];
          if (!m.area.empty()) {
            row = nullptr;
            for (auto& area : entry.areas) {
              if (area.kind == history::AreaKind::echo && area.tag == m.area) row = &area;
            }
            if (row == nullptr) {
              // size() is read before the new element goes in, so the row number equals its index
              // and the first echo area gets 1. The append may move the vector, hence `row` is
              // found anew for each message.
              row = &entry.areas.emplace_back(history::AreaEntry{static_cast<int>(entry.areas.size()),
                                                                 history::AreaKind::echo, m.area, 0, 0});
            }
          }
          // The area row and the pass totals grow together. The first pass ends with 6 messages, 2
          // of them for the user and 1 netmail: NETMAIL 1, R50.SYSOP 3, FIDOTEST.DAILY 2.
          row->received += 1;
          row->forYou += m.forYou ? 1 : 0;
          entry.messages += 1;
          entry.forYou += m.forYou ? 1 : 0;
          if (m.area.empty()) entry.netmail += 1;
        }
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void writeHistoryFixture(const std::string& path) {
  for (const history::PassEntry& entry : historyFixtureEntries()) history::recordPass(path, entry);
}

void writeInventedTagsHistory(const std::string& path, std::int64_t firstDay, int passes, int areasAPass) {
  history::Database db(path, history::OpenFor::writing);
  // Has to run before the transaction opens, since SQLite does not change these settings inside
  // one.
  db.execute("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF");
  history::Transaction transaction(db);
  // Must precede the two INSERTs below, as SQLite looks up the tables when a statement is
  // prepared.
  history::prepareForWriting(db);
  history::Statement pass(db,
      "INSERT INTO pass (started, ended, mail_dir, packets, messages, netmail, for_you, report, exit_status, version) "
      "VALUES (?1, ?1 + 5, '/srv/ftn/node', 1, ?2, 1, 0, '2.msg', 0, '1.2')");
  history::Statement area(db,
      "INSERT INTO area (pass_id, row, kind, tag, received, for_you) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  std::int64_t firstId = 0, lastId = 0;
  for (int p = 0; p < passes; ++p) {
    // ?1 serves as start and, 5 seconds later, as end, so passes fall at noon on successive days
    // if firstDay is a midnight. The message count is one per echo area plus one netmail.
    pass.bind(1, firstDay + std::int64_t{p} * kDay + 12 * kHour).bind(2, std::int64_t{areasAPass} + 1);
    pass.run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so both
    // statements are reset after each run.
    pass.reset();
    lastId = db.lastInsertId();
    if (p == 0) firstId = lastId;
    area.bind(1, lastId).bind(2, 0).bindText(3, history::kKindNetmail).bindBlob(4, history::kNetmailTag);
    area.bind(5, 1).bind(6, 0).run();
    area.reset();
    for (int a = 0; a < areasAPass; ++a) {
      // Numbering goes on across passes, so no tag repeats: with 100 areas a pass, p = 2 and a = 3
      // give INVENTED.203.
      const int n = p * areasAPass + a;
      area.bind(1, lastId).bind(2, a + 1).bindText(3, history::kKindEcho).bindBlob(4, "INVENTED." + std::to_string(n));
      area.bind(5, 1).bind(6, n % 10 == 0 ? 1 : 0).run();
      area.reset();
    }
  }
  // Takes the id range of the passes just inserted, so it follows the loop, and it comes before
  // the commit so that its work lands in the same transaction.
  history::noteAreasSeen(db, firstId, lastId);
  transaction.commit();
}

void writeVersion1History(const std::string& path, const std::string& more) {
  history::Database db(path, history::OpenFor::writing);
  // The schema is spelled out here instead of coming from prepareForWriting, so it stays at
  // version 1 when that code changes. Pass 1 holds 3 messages, 1 netmail and 2 in FIDO.ES; pass 2
  // had no packets, so area_seen refers to pass 1 alone. WAL is set after COMMIT because SQLite
  // cannot switch to it inside a transaction, and `more` runs last, on the finished tables.
  db.execute(R"sql(
BEGIN IMMEDIATE;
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
PRAGMA user_version = 1;
INSERT INTO pass VALUES (1, 1797724800, 1797724802, '/srv/ftn', 1, 3, 1, 1, '2.msg', 0, '1.2');
INSERT INTO area VALUES (1, 0, 'netmail', CAST('NETMAIL' AS BLOB), 1, 1), (1, 1, 'echo', CAST('FIDO.ES' AS BLOB), 2, 0);
INSERT INTO pass VALUES (2, 1797728400, 1797728400, '/srv/ftn', 0, 0, 0, 0, NULL, 0, '1.2');
INSERT INTO area_seen VALUES ('netmail', CAST('NETMAIL' AS BLOB), 1, 1), ('echo', CAST('FIDO.ES' AS BLOB), 1, 1);
COMMIT;
PRAGMA journal_mode = WAL;
)sql" + more);
}

std::vector<std::string> rowsOf(const std::string& path, const std::string& sql) {
  history::Database db(path, history::OpenFor::reading);
  history::Statement query(db, sql);
  std::vector<std::string> rows;
  while (query.step()) {
    std::string row;
    // Columns are joined in query order, so values 1 and NETMAIL give "1 | NETMAIL". A query
    // without results returns an empty vector.
    for (int c = 0; c < query.columns(); ++c) row += (c == 0 ? "" : " | ") + query.bytes(c);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace pelna::testing
