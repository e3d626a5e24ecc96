/*
 * Tests the reading of traffic from a history file and the finding of that file through option,
 * environment and settings. The traffic tests write passes with the recorder, open the file again
 * for reading and compare sparse day lists or their dense form with counts worked out by hand.
 * They set TZ first, because the day a pass counts on depends on it. The location tests run tables
 * of inputs with the expected value, message or refusal, and SCOPED_TRACE names the row that
 * fails.
 */
#include "stats/traffic_query.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "history/recorder.h"
#include "platform/platform_posix.h"
#include "stats/area_table.h"
#include "stats/history_location.h"
#include "testing/daily_counts.h"
#include "testing/history_fixture.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::forYouByDay;
using testing::messagesByDay;
using testing::TempDir;

// The pointer leads into t.areas, so it holds as long as that vector is not changed. nullptr means
// the range has no such area.
const AreaTraffic* find(const Traffic& t, AreaKind kind, const std::string& tag) {
  for (const AreaTraffic& a : t.areas) {
    if (a.kind == kind && a.tag == tag) return &a;
  }
  return nullptr;
}

std::uint64_t sumOfAll(const AreaTraffic& area) {
  std::uint64_t n = 0;
  for (const DayCount& d : area.days) n += d.messages;
  return n;
}

TEST(TrafficQuery, DailySumsOfTheFixture) {
  ::setenv("TZ", "UTC", 1);
  TempDir dir;
  testing::writeHistoryFixture(dir.at("h.sqlite"));
  history::Database db(dir.at("h.sqlite"), history::OpenFor::reading);
  const DayNumber first = *parseIsoDate("2026-12-20");
  const Traffic t = readTraffic(db, first, first + 4);
  // The lists give the five days from 20 December, zeros included, while AreaTraffic leaves out
  // days without a count; messagesByDay and forYouByDay fill the gaps. The 1 at index 1 for
  // netmail is thus the 21st.
  struct {
    AreaKind kind;
    const char* tag;
    std::vector<std::uint64_t> messages, forYou;
    const char* firstSeen;
    const char* lastSeen;
  } rows[] = {
      {AreaKind::netmail, "NETMAIL", {0, 1, 2, 1, 0}, {0, 1, 0, 1, 0}, "2026-12-21", "2026-12-23"},
      {AreaKind::echo, "FIDOTEST.DAILY", {0, 3, 4, 4, 0}, {0, 0, 1, 2, 0}, "2026-12-21", "2026-12-23"},
      {AreaKind::echo, "R50.SYSOP", {0, 3, 1, 0, 0}, {0, 1, 0, 0, 0}, "2026-12-21", "2026-12-22"},
      {AreaKind::echo, "LINUX.DEVELOPMENT.A", {0, 2, 0, 0, 0}, {0, 1, 0, 0, 0}, "2026-12-21", "2026-12-21"},
      {AreaKind::echo, "LINUX.DEVELOPMENT.B", {0, 1, 0, 1, 0}, {0, 0, 0, 0, 0}, "2026-12-21", "2026-12-23"},
  };
  EXPECT_EQ(t.areas.size(), std::size(rows));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tag);
    const AreaTraffic* a = find(t, row.kind, row.tag);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(messagesByDay(a->days, t.dayCount()), row.messages);
    EXPECT_EQ(forYouByDay(a->days, t.dayCount()), row.forYou);
    // value_or(0) turns a missing day into the date of day 0, which fails the comparison and lets
    // the test go on.
    EXPECT_EQ(isoDate(a->firstSeen.value_or(0)), row.firstSeen);
    EXPECT_EQ(isoDate(a->lastSeen.value_or(0)), row.lastSeen);
  }

  // A range outside the passes: zeros, but first and last seen from the whole history.
  const Traffic later = readTraffic(db, first + 10, first + 12);
  // No pass starts in these days, so netmail is the one row left, yet its last day still comes
  // from area_seen.
  ASSERT_EQ(later.areas.size(), 1u);
  EXPECT_EQ(later.areas[0].days, DailyCounts{});
  EXPECT_EQ(isoDate(later.areas[0].lastSeen.value_or(0)), "2026-12-23");
}

TEST(TrafficQuery, OverflowRowsAreOneAreaAndANewFileIsEmpty) {
  ::setenv("TZ", "UTC", 1);
  TempDir dir;
  const std::string path = dir.at("h.sqlite");
  for (int day = 0; day < 2; ++day) {
    history::PassEntry pass;
    pass.started = 1798070400 + day * 86400;
    pass.ended = pass.started;
    pass.mailDir = "/m";
    pass.version = "1.2";
    // The two passes have different overflow tags, so the reader meets two stored keys that must
    // share one area.
    pass.areas = {{0, history::AreaKind::netmail, "NETMAIL", 0, 0},
                  {1000, history::AreaKind::overflow, day == 0 ? "AREA.999" : "AREA.1000", 5, 1}};
    history::recordPass(path, pass);
  }
  history::Database db(path, history::OpenFor::reading);
  const DayNumber first = *parseIsoDate("2026-12-24");
  const Traffic t = readTraffic(db, first, first + 1);
  ASSERT_EQ(t.areas.size(), 2u);
  EXPECT_EQ(t.areas[1].kind, AreaKind::overflow);
  // Five from AREA.999 on the first day and five from AREA.1000 on the second, in one day list;
  // first and last seen below join both tags in the same way.
  EXPECT_EQ(messagesByDay(t.areas[1].days, 2), (std::vector<std::uint64_t>{5, 5}));
  EXPECT_EQ(areaName(t.areas[1]), "-HAY MAS AREAS QUE NO CABEN.");
  EXPECT_EQ(isoDate(t.areas[1].firstSeen.value_or(0)), "2026-12-24");
  EXPECT_EQ(isoDate(t.areas[1].lastSeen.value_or(0)), "2026-12-25");
  EXPECT_EQ(t.areas[0].firstSeen, std::nullopt) << "the netmail row had no message";

  { history::Database created(dir.at("new.sqlite"), history::OpenFor::writing); }
  // The block above closes the writing handle, which created the file, before it is opened for
  // reading.
  history::Database empty(dir.at("new.sqlite"), history::OpenFor::reading);
  const Traffic none = readTraffic(empty, first, first);
  ASSERT_EQ(none.areas.size(), 1u);
  EXPECT_EQ(none.areas[0].kind, AreaKind::netmail);
}

TEST(TrafficQuery, PassesRecordedOutOfTimeOrder) {
  // A mail directory whose clock was wrong records a pass of long ago between two of
  // today's: its rows lie among theirs in the file, and count on its own day alone.
  ::setenv("TZ", "UTC", 1);
  TempDir dir;
  const std::string path = dir.at("h.sqlite");
  const std::int64_t day24 = 1798070400;  // 2026-12-24 00:00 UTC
  // In recording order the passes fall on 24 December, 14 November, 25 December and 23 December.
  // Reading the 24th and 25th spans the first to the third of them, so the second is met on the
  // way and has to be skipped.
  for (const std::int64_t started : {day24 + 3600, day24 - 40 * 86400, day24 + 86400 + 60, day24 - 86400 + 7200}) {
    history::PassEntry pass;
    pass.started = started;
    pass.ended = started + 1;
    pass.mailDir = "/m";
    pass.version = "1.2";
    pass.areas = {{0, history::AreaKind::netmail, "NETMAIL", 0, 0}, {1, history::AreaKind::echo, "ONE", 2, 1}};
    history::recordPass(path, pass);
  }
  history::Database db(path, history::OpenFor::reading);
  const DayNumber first = *parseIsoDate("2026-12-24");
  const Traffic t = readTraffic(db, first, first + 1);
  const AreaTraffic* one = find(t, AreaKind::echo, "ONE");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->days, (DailyCounts{{0, 2, 1}, {1, 2, 1}}));
  const Traffic before = readTraffic(db, first - 41, first - 1);
  // In this range 14 November is day 1 and 23 December is day 40, with 2 messages each; the passes
  // of the 24th and 25th stay out.
  EXPECT_EQ(sumOfAll(*find(before, AreaKind::echo, "ONE")), 4u);
}

TEST(TrafficQuery, ATrafficDayIsTheLocalDayOfItsAreaRows) {
  // Passes late in the evening three hours west of UTC, and just after midnight there,
  // already the next day in UTC: each pass's bytes, dupes and posters count on the day
  // its area rows do, whichever side of midnight, as the recorder and the reader both
  // keep the local day.
  ::setenv("TZ", "ART3", 1);
  TempDir dir;
  const std::string path = dir.at("h.sqlite");
  const std::int64_t day24 = 1798070400;  // 2026-12-24 00:00 UTC, 2026-12-23 21:00 there
  // With TZ set to ART3 the first pass starts at 22:00 on the 23rd and the second at 00:01 on the
  // 24th, though in UTC both fall on the 24th.
  struct {
    std::int64_t started;
    std::int64_t messages;
  } passes[] = {{day24 + 3600, 3}, {day24 + 3 * 3600 + 60, 5}};
  for (const auto& p : passes) {
    history::PassEntry pass;
    pass.started = p.started;
    pass.ended = p.started + 1;
    pass.mailDir = "/m";
    pass.version = "1.2";
    pass.areas = {{0, history::AreaKind::netmail, "NETMAIL", 0, 0}, {1, history::AreaKind::echo, "ONE", p.messages, 0}};
    history::PacketTraffic packet;
    packet.link = {2, 5020, 1, 0};
    // Bytes are 100 a message and dupes 1 a pass, so 3 and 5 messages read back as 300 and 500
    // bytes with 1 dupe each.
    packet.areas = {{false, "ONE", p.messages, 100 * p.messages, 1}};
    // Robot has 2 messages in each pass and Ana the rest, so the posters add up to the area's
    // count.
    packet.posters = {{0, "Robot", 2}, {0, "Ana", p.messages - 2}};
    history::PassTraffic traffic;
    traffic.packets = {packet};
    history::recordPass(path, pass, traffic);
  }
  history::Database db(path, history::OpenFor::reading);
  const DayNumber first = *parseIsoDate("2026-12-23");
  Traffic t = readTraffic(db, first, first + 1);
  const AreaTraffic* one = find(t, AreaKind::echo, "ONE");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->days, (DailyCounts{{0, 3, 0, 300, 1}, {1, 5, 0, 500, 1}}));
  // The lower case pattern must still match Robot. Taking 2 from 3 and from 5 leaves 1 and 3
  // messages, while bytes and dupes stay as they were.
  leaveOutPosters(db, t, {"robot"});
  one = find(t, AreaKind::echo, "ONE");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->days, (DailyCounts{{0, 1, 0, 300, 1}, {1, 3, 0, 500, 1}}));
  ::setenv("TZ", "UTC", 1);
}

// Commas part the list. Blanks and tabs go from both ends of a piece but stay inside it, as in
// Daily Stats Robot, and pieces left empty are dropped.
TEST(HistoryLocation, QuietIgnorePatterns) {
  struct {
    const char* value;
    std::vector<std::string> want;
  } rows[] = {
      {"", {}},
      {"areafix*", {"areafix*"}},
      {"areafix*,*bot", {"areafix*", "*bot"}},
      {" areafix* ,\t*bot\t", {"areafix*", "*bot"}},
      {"Daily Stats Robot", {"Daily Stats Robot"}},
      {",, ,", {}},
      {"[ab]*,?x", {"[ab]*", "?x"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(quietIgnorePatterns(row.value), row.want);
  }
}

TEST(HistoryLocation, OptionThenEnvironmentThenAfterMailSettings) {
  TempDir dir;
  PosixFileSystem files;
  // The older HISTORY ends in a CR and the later one wins, so the value expected comes from the
  // later entry while the note on err still points at the older.
  dir.write("after-mail.conf", "# settings\nPELNA_DIR=/var/spool/ftn/pelna\nHISTORY=/var/spool/ftn/pelna/old.sqlite\r\n"
                               "HISTORY=/var/spool/ftn/pelna/history.sqlite\nLOG=/var/log/binkd/pelna.log\n");
  dir.write("without.conf", "PELNA_DIR=/x\n# HISTORY=/commented\n");
  dir.write("indented.conf", "PELNA_DIR=/x\n HISTORY=/indented\n");
  const std::string conf = dir.at("after-mail.conf");
  struct {
    // An empty option or environment value counts as not given, like a null environment, and the
    // next source is asked: option, environment, then settings file.
    std::string option;
    const char* environment;
    std::string settings;
    const char* want;
    std::string err;  // "" when it is read without a word
  } rows[] = {
      {"/a.sqlite", "/b.sqlite", conf, "/a.sqlite", ""},
      {"", "/b.sqlite", conf, "/b.sqlite", ""},
      {"", "", conf, "/var/spool/ftn/pelna/history.sqlite",
       "pelna-stats: " + conf + ":3: the line ends in a CR (DOS line ends); taken away from it and from every such line\n"},
      {"", nullptr, dir.at("without.conf"), "", ""},
      {"", nullptr, dir.at("missing.conf"), "", ""},
      // Only the settings asked for are read: a refused file counts for nothing before them.
      {"/a.sqlite", nullptr, dir.at("indented.conf"), "/a.sqlite", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.want);
    std::ostringstream err;
    EXPECT_EQ(historyLocation(files, row.option, row.environment, row.settings, err).history, row.want);
    EXPECT_EQ(err.str(), row.err);
  }
  std::ostringstream err;
  // With neither option nor environment the settings have to be read, so the indented file that
  // was passed over in the table now throws.
  EXPECT_THROW(historyLocation(files, "", nullptr, dir.at("indented.conf"), err), RefusedSettings);
  EXPECT_THROW(historyLocation(files, "", nullptr, dir.path(), err), RefusedSettings);  // a directory cannot be read
  // A FIFO is refused at once, never waited on for a writer.
  ASSERT_EQ(::mkfifo(dir.at("fifo.conf").c_str(), 0600), 0);
  EXPECT_THROW(historyLocation(files, "", nullptr, dir.at("fifo.conf"), err), RefusedSettings);
}

TEST(HistoryLocation, SettingsLinesByTheScriptsRule) {
  const struct {
    const char* name;
    std::string bytes;
    std::string history;      // HISTORY's value; "-" when not given
    std::size_t firstCrLine;  // 0 for none
    std::string refused;      // what() after "f:", "" when read
  } rows[] = {
      {"empty", "", "-", 0, ""},
      {"comments and blanks", "# HISTORY=/no\n\n#\n", "-", 0, ""},
      {"the last of two wins", "HISTORY=/a\nHISTORY=/b\n", "/b", 0, ""},
      {"no line end at the end", "HISTORY=/a", "/a", 0, ""},
      {"CRLF: the CR taken away", "LOG=/l\r\nHISTORY=/a\r\n", "/a", 1, ""},
      {"one CR alone is taken away", "HISTORY=/a\r\r\n", "/a\r", 1, ""},
      {"a CR-only line is blank", "HISTORY=/a\n\r\n", "/a", 2, ""},
      {"value as written", "HISTORY=/a b=c #d \n", "/a b=c #d ", 0, ""},
      {"empty value", "HISTORY=\n", "", 0, ""},
      {"indented", "PELNA_DIR=/x\n HISTORY=/a\n", "-", 0, "2: not a NAME=value line"},
      {"indented comment", "  # note\n", "-", 0, "1: not a NAME=value line"},
      {"no equals sign", "HISTORY /a\n", "-", 0, "1: not a NAME=value line"},
      {"lower case", "history=/a\n", "-", 0, "1: not a NAME=value line"},
      {"no name", "=/a\n", "-", 0, "1: not a NAME=value line"},
      {"blank before the sign", "HISTORY =/a\n", "-", 0, "1: unknown setting HISTORY "},
      {"unknown", "HISTORY=/a\nHISTROY=/b\n", "-", 0, "2: unknown setting HISTROY"},
      {"CRLF, then a bad line", "LOG=/l\r\nnonsense\r\n", "-", 0, "2: not a NAME=value line"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both outcomes are checked. A row that expects a refusal fails on the first comparison if
    // nothing is thrown, and a row that expects a value fails in the handler if it is refused,
    // since the message then holds more than the name f and its colon.
    try {
      const AfterMailSettings settings = readAfterMailSettings(row.bytes, "f");
      EXPECT_EQ(row.refused, "");
      const auto history = settings.values.find("HISTORY");
      EXPECT_EQ(history == settings.values.end() ? "-" : history->second, row.history);
      // A CR on an otherwise blank line counts too: with HISTORY=/a first and a CR alone after it,
      // the answer is 2.
      EXPECT_EQ(settings.firstCrLine, row.firstCrLine);
    } catch (const RefusedSettings& refused) {
      EXPECT_EQ(refused.what(), "f:" + row.refused);
    }
  }
}

}  // namespace
}  // namespace pelna
