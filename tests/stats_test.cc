// pelna-stats, the real binary, over the shared history fixture (three days, two mail
// directories, an area that stops, two tags that differ after their 13th character): its
// tables byte for byte, its CSV and JSON read back, its chart drawn by librsvg, its page
// opened by Chromium, its posted message read by crashmail and followed by pelna's report.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "dos/version.h"
#include "history/recorder.h"
#include "history/sqlite.h"
#include "stats/svg_chart.h"
#include "testing/history_fixture.h"
#include "testing/png.h"
#include "testing/test_support.h"
#include "testing/tosser.h"

namespace pelna {
namespace {

using testing::ProgramResult;
using testing::TempDir;

// 2026-12-24 12:00:00 UTC, the day after the fixture's last pass.
constexpr const char* kNow = "1798113600";

// Gives each test a directory and a history of its own, so a test may change the history freely. t
// has to be declared before db, because members are initialised in that order and the path of db
// lies inside t. The zone, the clock and the locale are fixed in stats(), so the tables do not
// depend on the machine or the day.
struct StatsTest : ::testing::Test {
  TempDir t;
  std::string db = t.at("history.sqlite");
  void SetUp() override { testing::writeHistoryFixture(db); }
  ProgramResult stats(std::vector<std::string> args, std::vector<std::string> env = {},
                      const std::string& cwd = "") const {
    // The fixture's history goes in front of the caller's arguments. A test that passes another
    // --db gets that one, as the later option counts.
    args.insert(args.begin(), {PELNA_STATS_BINARY, "--db", db});
    // The settings of a test come after these, so that a second TZ or LC_ALL takes the place of
    // the first. The tests of local days and of the ASCII output depend on this order.
    env.insert(env.begin(), {"TZ=UTC", std::string("PELNA_STATS_NOW=") + kNow, "LC_ALL=C.UTF-8", "PELNA_HISTORY="});
    return testing::runProgram(args, cwd.empty() ? t.path() : cwd, env);
  }
};

// Thirty days that end with the day of kNow. The average is taken over the whole range, quiet days
// included: 11 messages in 30 days give 0.4, and 2 give 0.1. The sparkline of each row is scaled
// to the busiest day of that row, so 3, 4 and 4 messages become six eighths and two full blocks.
// The netmail comes first whatever its count.
TEST_F(StatsTest, DefaultTableOfTheLast30Days) {
  const ProgramResult r = stats({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Trafico del 2026-11-25 al 2026-12-24 (30 dias)\n"
            "Area                Mensajes Por dia 7 dias Para ti Primero    Ultimo     Diario\n"
            "------------------- -------- ------- ------ ------- ---------- ---------- ------------------------------\n"
            "NETMAIL                    4     0.1      4       2 2026-12-21 2026-12-23                           ▄█▄\n"
            "FIDOTEST.DAILY            11     0.4     11       3 2026-12-21 2026-12-23                           ▆██\n"
            "R50.SYSOP                  4     0.1      4       1 2026-12-21 2026-12-22                           █▃\n"
            "LINUX.DEVELOPMENT.A        2     0.1      2       1 2026-12-21 2026-12-21                           █\n"
            "LINUX.DEVELOPMENT.B        2     0.1      2       0 2026-12-21 2026-12-23                           █ █\n"
            "------------------- -------- ------- ------ ------- ---------- ---------- ------------------------------\n"
            "Total (5)                 23     0.8     23       7                                                 █▆▅\n");
}

// The matrix has a column for each day of the range, with zeros written out, so the 20th and the
// 24th show although they had no mail. The columns and the rows add up to the same 23.
TEST_F(StatsTest, MatrixByDay) {
  const ProgramResult r = stats({"--by", "day", "--days", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Trafico del 2026-12-20 al 2026-12-24 (5 dias), mensajes por dia\n"
            "Area                12-20 12-21 12-22 12-23 12-24 Total\n"
            "------------------- ----- ----- ----- ----- ----- -----\n"
            "NETMAIL                 0     1     2     1     0     4\n"
            "FIDOTEST.DAILY          0     3     4     4     0    11\n"
            "R50.SYSOP               0     3     1     0     0     4\n"
            "LINUX.DEVELOPMENT.A     0     2     0     0     0     2\n"
            "LINUX.DEVELOPMENT.B     0     1     0     1     0     2\n"
            "------------------- ----- ----- ----- ----- ----- -----\n"
            "Total (5)               0    10     7     6     0    23\n");
}

TEST_F(StatsTest, QuietSinceNamesTheAreasThatStopped) {
  // R50.SYSOP was last seen on the 22nd and LINUX.DEVELOPMENT.A on the 21st; the others
  // had mail on the 23rd, one of the last two days.
  const ProgramResult r = stats({"--quiet-since", "2", "--days", "5"});
  // The average, the total and its sparkline are worked out from the two areas listed and not from
  // all five: 4 and 2 messages make 6, or 1.2 a day over five days.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Trafico del 2026-12-20 al 2026-12-24 (5 dias), areas sin mensajes en los ultimos 2 dias\n"
            "Area                Mensajes Por dia 7 dias Para ti Primero    Ultimo     Diario\n"
            "------------------- -------- ------- ------ ------- ---------- ---------- ------\n"
            "R50.SYSOP                  4     0.8      4       1 2026-12-21 2026-12-22  █▃\n"
            "LINUX.DEVELOPMENT.A        2     0.4      2       1 2026-12-21 2026-12-21  █\n"
            "------------------- -------- ------- ------ ------- ---------- ---------- ------\n"
            "Total (2)                  6     1.2      6       2                        █▂\n");
}

// The fixture's posters in the traffic tables: FIDOTEST.DAILY's mail of the 23rd is all an
// areafix robot's, LINUX.DEVELOPMENT.B's a person's.
void addPosters(const std::string& path) {
  // The history is closed when this object goes out of scope at the end of the function, so the
  // program that is run next finds the change complete.
  history::Database edit(path, history::OpenFor::writing);
  // Days are stored as whole days since 1970, and julianday() minus 2440587.5 gives just that at
  // midnight. Tags and names are bytes, hence the casts to BLOB. The ids are written out because
  // the rows of day_poster refer to them, and addTraffic() goes on with id 3.
  edit.execute(
      "INSERT INTO area_name (id, kind, tag) VALUES (1, 'echo', CAST('FIDOTEST.DAILY' AS BLOB)), "
      "(2, 'echo', CAST('LINUX.DEVELOPMENT.B' AS BLOB));"
      "INSERT INTO poster (id, name) VALUES (1, CAST('AreaFix Robot' AS BLOB)), (2, CAST('Jane Doe' AS BLOB));"
      "INSERT INTO day_poster (day, area_id, poster_id, messages) VALUES "
      "(CAST(julianday('2026-12-22') - 2440587.5 AS INTEGER), 1, 2, 4), "
      "(CAST(julianday('2026-12-23') - 2440587.5 AS INTEGER), 1, 1, 4), "
      "(CAST(julianday('2026-12-23') - 2440587.5 AS INTEGER), 2, 2, 1)");
}

// The posters above, and what two links brought: 2:5020/100 and the point 2:5020/1.5.
void addTraffic(const std::string& path) {
  // Has to come first: the rows below use the areas 1 and 2 and the poster 2 that it inserts. A
  // test calls either function on a history, not both.
  addPosters(path);
  history::Database edit(path, history::OpenFor::writing);
  const std::string day = "CAST(julianday('2026-12-2%') - 2440587.5 AS INTEGER)";
  // Puts the last digit of the day in place of the percent sign, so on('1') is the SQL for the
  // 21st.
  const auto on = [&](char d) { return std::string(day).replace(day.find('%'), 1, 1, d); };
  // The figures are chosen so that both links bring 8 messages and only the bytes and dupes tell
  // them apart: node 100 has 3 + 4 + 1 messages and 900 + 1,200 + 100 = 2,200 bytes, the point 3 +
  // 1 + 4 messages and 600 + 150 + 2,000 = 2,750 bytes.
  edit.execute("INSERT INTO area_name (id, kind, tag) VALUES (3, 'echo', CAST('R50.SYSOP' AS BLOB));"
               "INSERT INTO poster (id, name) VALUES (3, CAST('Ivan Petrov' AS BLOB));"
               "INSERT INTO day_poster (day, area_id, poster_id, messages) VALUES (" + on('1') + ", 1, 2, 3), (" +
               on('1') + ", 3, 3, 3), (" + on('2') + ", 3, 3, 1);"
               "INSERT INTO day_link (day, area_id, zone, net, node, point, messages, bytes, dupes) VALUES "
               "(" + on('1') + ", 1, 2, 5020, 100, 0, 3, 900, 1), (" + on('1') + ", 3, 2, 5020, 1, 5, 3, 600, 0), "
               "(" + on('2') + ", 1, 2, 5020, 100, 0, 4, 1200, 0), (" + on('2') + ", 3, 2, 5020, 1, 5, 1, 150, 0), "
               "(" + on('3') + ", 1, 2, 5020, 1, 5, 4, 2000, 2), (" + on('3') + ", 2, 2, 5020, 100, 0, 1, 100, 0);"
               "INSERT INTO day_origin (day, area_id, zone, net, messages) VALUES (" + on('1') + ", 1, 2, 5020, 3), (" +
               on('1') + ", 3, 2, 5030, 3), (" + on('2') + ", 1, 2, 5020, 4), (" + on('3') + ", 1, 1, 120, 4);");
}

TEST_F(StatsTest, QuietSinceLeavesOutThePostersThatAreNoTraffic) {
  addPosters(db);
  // The range is moved to end on the 23rd, the day of the robot's mail, and with --quiet-since 1
  // that day alone decides which areas are quiet.
  const std::string quiet = "Trafico del 2026-12-19 al 2026-12-23 (5 dias), areas sin mensajes en los ultimos 1 dia\n";
  struct {
    const char* name;
    std::vector<std::string> args;
    std::string want;
  } rows[] = {
      {"everyone counts", {}, quiet +
           "Area                Mensajes Por dia 7 dias Para ti Primero    Ultimo     Diario\n"
           "------------------- -------- ------- ------ ------- ---------- ---------- ------\n"
           "R50.SYSOP                  4     0.8      4       1 2026-12-21 2026-12-22   █▃\n"
           "LINUX.DEVELOPMENT.A        2     0.4      2       1 2026-12-21 2026-12-21   █\n"
           "------------------- -------- ------- ------ ------- ---------- ---------- ------\n"
           "Total (2)                  6     1.2      6       2                         █▂\n"},
      // The robot's four messages of the 23rd are no traffic: FIDOTEST.DAILY stopped on
      // the 22nd (its mail for the user of that day went with them: never more than the
      // day's messages). LINUX.DEVELOPMENT.B's one message of the 23rd is Jane's and counts.
      {"the robot left out", {"--ignore-from", "areafix*"}, quiet +
           "Area                Mensajes Por dia 7 dias Para ti Primero    Ultimo     Diario\n"
           "------------------- -------- ------- ------ ------- ---------- ---------- ------\n"
           "FIDOTEST.DAILY             7     1.4      7       1 2026-12-21 2026-12-23   ▆█\n"
           "R50.SYSOP                  4     0.8      4       1 2026-12-21 2026-12-22   █▃\n"
           "LINUX.DEVELOPMENT.A        2     0.4      2       1 2026-12-21 2026-12-21   █\n"
           "------------------- -------- ------- ------ ------- ---------- ---------- ------\n"
           "Total (3)                 13     2.6     13       3                         █▅\n"},
      {"a pattern of nobody", {"--ignore-from", "Nobody", "--ignore-from", "N?body"}, ""},
  };
  // FIDOTEST.DAILY has 11 messages, and without the robot's four it has 7, or 1.4 a day over five
  // days. Its last date still says the 23rd, so that column is not touched by the pattern.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args{"--quiet-since", "1", "--days", "5", "--until", "2026-12-23"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const ProgramResult r = stats(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // An empty want stands for the table of the first row: patterns that match no poster must
    // change nothing.
    EXPECT_EQ(r.out, row.want.empty() ? rows[0].want : row.want);
  }
  // A version 1 history has no posters: nothing is left out.
  const std::string v1 = t.at("v1.sqlite");
  testing::writeVersion1History(v1);
  // The pattern matches every name there can be. As this history knows no names, both areas must
  // keep their counts all the same.
  const ProgramResult old = stats({"--db", v1, "--ignore-from", "*", "--since", "2026-12-20", "--until", "2026-12-20", "--csv"});
  EXPECT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.out, "period,area,kind,messages,for_you,bytes,dupes\n2026-12-20,NETMAIL,netmail,1,1,0,0\n2026-12-20,FIDO.ES,echo,2,0,0,0\n");
}

TEST_F(StatsTest, QuietIgnoreOfThePassSettingsStandsForIgnoreFrom) {
  // With the history named by the pass's settings, their QUIET_IGNORE= patterns (commas
  // between them, blanks at their ends taken away) are the --ignore-from of a command line
  // that gives none; one that gives some, or names the history itself, goes by its own.
  addPosters(db);
  // The blanks and the comma at the end are there on purpose: neither may turn into a part of a
  // pattern or into a pattern that matches something.
  t.write("after-mail.conf", "HISTORY=" + db + "\nQUIET_IGNORE= Nobody, AREAFIX* ,\n");
  const std::vector<std::string> range{"--quiet-since", "1", "--days", "5", "--until", "2026-12-23"};
  // Calls the program directly, because stats() always passes --db, and a history named on the
  // command line is the case in which the settings' patterns do not apply.
  const auto bySettings = [&](std::vector<std::string> extra) {
    std::vector<std::string> args{PELNA_STATS_BINARY};
    args.insert(args.end(), range.begin(), range.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return testing::runProgram(args, t.path(),
                               {"TZ=UTC", std::string("PELNA_STATS_NOW=") + kNow, "LC_ALL=C.UTF-8", "PELNA_HISTORY=",
                                "PELNA_AFTER_MAIL_SETTINGS=" + t.at("after-mail.conf")});
  };
  const auto withArgs = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = range;
    args.insert(args.end(), extra.begin(), extra.end());
    return stats(args).out;
  };
  const std::string robotLeftOut = withArgs({"--ignore-from", "areafix*"});
  const std::string everyone = withArgs({});
  // If the two tables were alike, the rows below would pass whichever patterns were used.
  ASSERT_NE(robotLeftOut, everyone);
  struct {
    const char* name;
    std::vector<std::string> args;
    // A reference to one of the two strings above, which outlive the rows.
    const std::string& want;
  } rows[] = {
      {"the settings' patterns", {}, robotLeftOut},
      {"a command line's own pattern", {"--ignore-from", "Nobody"}, everyone},
      {"a command line's own history", {"--db", db}, everyone},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramResult r = bySettings(row.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, row.want);
  }
}

// Declared here because the next test uses both functions, and their bodies stand further down
// with the chart tests.
std::string xpath(const std::string& file, const std::string& expression);
std::string seriesFill(const std::string& file, const std::string& tag);

TEST_F(StatsTest, ViewsOfTheTrafficTables) {
  addTraffic(db);
  // The expected tables are put together from pieces. The netmail and FIDOTEST.DAILY lead in each
  // of the three orders, so they belong to the head, and the rows move only the three other areas.
  const std::string areaHead =
      "Trafico del 2026-12-18 al 2026-12-24 (7 dias)\n"
      "Area                Mensajes Por dia 7 dias Para ti Bytes Dupes Primero    Ultimo     Diario\n"
      "------------------- -------- ------- ------ ------- ----- ----- ---------- ---------- -------\n"
      "NETMAIL                    4     0.6      4       2     0     0 2026-12-21 2026-12-23    ▄█▄\n"
      "FIDOTEST.DAILY            11     1.6     11       3  4100     3 2026-12-21 2026-12-23    ▆██\n";
  const std::string areaTotal =
      "------------------- -------- ------- ------ ------- ----- ----- ---------- ---------- -------\n"
      "Total (5)                 23     3.3     23       7  4950     3                          █▆▅\n";
  // By messages this area comes first of the three with 4. By bytes it is first again with 750,
  // before 100 and 0. By dupes all three have 0, and the tie is settled by the tag, which puts it
  // last.
  const std::string r50 = "R50.SYSOP                  4     0.6      4       1   750     0 2026-12-21 2026-12-22    █▃\n";
  const std::string lda = "LINUX.DEVELOPMENT.A        2     0.3      2       1     0     0 2026-12-21 2026-12-21    █\n";
  const std::string ldb = "LINUX.DEVELOPMENT.B        2     0.3      2       0   100     0 2026-12-21 2026-12-23    █ █\n";
  const std::string linkHead =
      "Trafico por enlace del 2026-12-18 al 2026-12-24 (7 dias)\n"
      "Enlace     Mensajes Bytes Dupes Areas Primero    Ultimo     Diario\n"
      "---------- -------- ----- ----- ----- ---------- ---------- -------\n";
  const std::string linkRule = "---------- -------- ----- ----- ----- ---------- ---------- -------\n";
  // The point's line comes first under --by link: both links have 8 messages and the point has
  // more bytes. It is shared by two rows, since --link changes the choice of links and not the
  // figures of one.
  const std::string point = "2:5020/1.5        8  2750     2     2 2026-12-21 2026-12-23    ▆▂█\n";
  struct {
    std::vector<std::string> args;
    std::string want;
  } rows[] = {
      {{}, areaHead + r50 + lda + ldb + areaTotal},
      {{"--sort", "bytes"}, areaHead + r50 + ldb + lda + areaTotal},
      {{"--sort", "dupes"}, areaHead + lda + ldb + r50 + areaTotal},
      {{"--csv", "--area", "FIDO*"},
       "period,area,kind,messages,for_you,bytes,dupes\n2026-12-18,FIDOTEST.DAILY,echo,0,0,0,0\n"
       "2026-12-19,FIDOTEST.DAILY,echo,0,0,0,0\n2026-12-20,FIDOTEST.DAILY,echo,0,0,0,0\n"
       "2026-12-21,FIDOTEST.DAILY,echo,3,0,900,1\n2026-12-22,FIDOTEST.DAILY,echo,4,1,1200,0\n"
       "2026-12-23,FIDOTEST.DAILY,echo,4,2,2000,2\n2026-12-24,FIDOTEST.DAILY,echo,0,0,0,0\n"},
      {{"--by", "link"}, linkHead + point + "2:5020/100        8  2200     1     2 2026-12-21 2026-12-23    ▆█▂\n" + linkRule +
                             "Total (2)        16  4950     3\n"},
      {{"--by", "link", "--link", "2:5020/1.5"}, linkHead + point + linkRule + "Total (1)         8  2750     2\n"},
      // The areas' figures of one link: what it brought, and no mail for the user told.
      {{"--link", "2:5020/1.5"},
       "Trafico del 2026-12-18 al 2026-12-24 (7 dias), del enlace 2:5020/1.5\n"
       "Area           Mensajes Por dia 7 dias Para ti Bytes Dupes Primero    Ultimo     Diario\n"
       "-------------- -------- ------- ------ ------- ----- ----- ---------- ---------- -------\n"
       "NETMAIL               0     0.0      0       0     0     0 2026-12-21 2026-12-23\n"
       "FIDOTEST.DAILY        4     0.6      4       0  2000     2 2026-12-21 2026-12-23      █\n"
       "R50.SYSOP             4     0.6      4       0   750     0 2026-12-21 2026-12-22    █▃\n"
       "-------------- -------- ------- ------ ------- ----- ----- ---------- ---------- -------\n"
       "Total (3)             8     1.1      8       0  2750     2                          ▆▂█\n"},
      {{"--link", "2:5020/100", "--csv", "--area", "LINUX*"},
       "period,area,kind,messages,for_you,bytes,dupes\n2026-12-18,LINUX.DEVELOPMENT.B,echo,0,0,0,0\n"
       "2026-12-19,LINUX.DEVELOPMENT.B,echo,0,0,0,0\n2026-12-20,LINUX.DEVELOPMENT.B,echo,0,0,0,0\n"
       "2026-12-21,LINUX.DEVELOPMENT.B,echo,0,0,0,0\n2026-12-22,LINUX.DEVELOPMENT.B,echo,0,0,0,0\n"
       "2026-12-23,LINUX.DEVELOPMENT.B,echo,1,0,100,0\n2026-12-24,LINUX.DEVELOPMENT.B,echo,0,0,0,0\n"},
      {{"--by", "link", "--area", "R50*"},
       "Trafico por enlace del 2026-12-18 al 2026-12-24 (7 dias)\n"
       "Enlace     Mensajes Bytes Dupes Areas Primero    Ultimo     Diario\n"
       "---------- -------- ----- ----- ----- ---------- ---------- -------\n"
       "2:5020/1.5        4   750     0     1 2026-12-21 2026-12-23    █▃\n"
       "---------- -------- ----- ----- ----- ---------- ---------- -------\n"
       "Total (1)         4   750     0\n"},
      {{"--by", "link", "--csv"},
       "link,messages,bytes,dupes,areas,first_seen,last_seen\n2:5020/1.5,8,2750,2,2,2026-12-21,2026-12-23\n"
       "2:5020/100,8,2200,1,2,2026-12-21,2026-12-23\n"},
      {{"--posters"},
       "Remitentes con mas mensajes del 2026-12-18 al 2026-12-24 (7 dias)\n"
       "Remitente     Mensajes Areas Diario\n"
       "------------- -------- ----- -------\n"
       "Jane Doe             8     2    ▆█▂\n"
       "AreaFix Robot        4     1      █\n"
       "Ivan Petrov          4     1    █▃\n"},
      {{"--posters", "1", "--csv"}, "poster,messages,areas\nJane Doe,8,2\n"},
      {{"--posters", "--csv", "--area", "R50.SYSOP"}, "poster,messages,areas\nIvan Petrov,4,1\n"},
      {{"--nets"},
       "Redes de origen con mas mensajes del 2026-12-18 al 2026-12-24 (7 dias)\n"
       "Red    Mensajes Areas Diario\n"
       "------ -------- ----- -------\n"
       "2:5020        7     1    ▆█\n"
       "1:120         4     1      █\n"
       "2:5030        3     1    █\n"},
      {{"--nets", "--csv", "--area", "FIDO*"}, "net,messages,areas\n2:5020,7,1\n1:120,4,1\n"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"--days", "7"});
    std::string words;
    // The rows have no names, so the command line itself is put into the failure message.
    for (const std::string& a : args) words += a + " ";
    SCOPED_TRACE(words);
    const ProgramResult r = stats(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, row.want);
  }

  // JSON read back with jq gives the CSV's rows.
  const auto jq = [&](const std::vector<std::string>& args, const std::string& program) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--days", "7", "--json"});
    t.write("view.json", stats(all).out);
    return testing::runProgram({"/usr/bin/jq", "-r", program, t.at("view.json")}, t.path()).out;
  };
  EXPECT_EQ(jq({"--by", "link"}, "(.rows[] | [.link, .messages, .bytes, .dupes, .areas, .first_seen, .last_seen] | @csv)"),
            "\"2:5020/1.5\",8,2750,2,2,\"2026-12-21\",\"2026-12-23\"\n\"2:5020/100\",8,2200,1,2,\"2026-12-21\",\"2026-12-23\"\n");
  EXPECT_EQ(jq({"--posters"}, "[.of, (.rows[] | .poster + \"=\" + (.messages | tostring) + \"/\" + (.areas | tostring))] | join(\" \")"),
            "posters Jane Doe=8/2 AreaFix Robot=4/1 Ivan Petrov=4/1\n");
  EXPECT_EQ(jq({"--nets"}, "[.of, (.rows[] | .net)] | join(\" \")"), "nets 2:5020 1:120 2:5030\n");
  // Days without messages are dropped in the jq program, because JSON has a row for every day of
  // the range, as the CSV has.
  EXPECT_EQ(jq({"--area", "R50*"}, "[.rows[] | select(.messages > 0) | [.period, .bytes, .dupes] | join(\",\")] | join(\" \")"),
            "2026-12-21,600,0 2026-12-22,150,0\n");

  // The charts of the links and of the posters: each link one colour in both of its charts.
  const std::string ns = "*[local-name()='";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--by", "link", "--svg", "links.svg"}, {"--by", "link", "--area", "R50*", "--svg", "r50.svg"},
           {"--posters", "--svg", "posters.svg"}}) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--days", "7"});
    const ProgramResult r = stats(all);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The name of the chart is the last argument in each of the three lists, and this line relies
    // on it.
    const std::string file = t.at(args.back());
    EXPECT_EQ(testing::runProgram({"/usr/bin/xmllint", "--noout", file}, t.path()).status, 0);
    // xmllint shows only that the file is well-formed. librsvg must also be able to draw it.
    EXPECT_EQ(testing::runProgram({"/usr/bin/rsvg-convert", "-o", t.at("view.png"), file}, t.path()).status, 0);
  }
  EXPECT_EQ(xpath(t.at("links.svg"), "string(//" + ns + "g'][@id='legend']/" + ns + "text'][1])"), "2:5020/1.5 (8)");
  // areaColour() is called with the link's address as the tag, so the colour comes from the name.
  // The check after this one finds the same colour in a chart where the link stands alone.
  EXPECT_EQ(seriesFill(t.at("links.svg"), "2:5020/1.5"), areaColour(AreaKind::echo, "2:5020/1.5"));
  EXPECT_EQ(seriesFill(t.at("r50.svg"), "2:5020/1.5"), seriesFill(t.at("links.svg"), "2:5020/1.5"));
  EXPECT_EQ(xpath(t.at("posters.svg"), "count(//" + ns + "g'][@id='bars']/" + ns + "g'])"), "3");
  EXPECT_EQ(xpath(t.at("posters.svg"), "string(//" + ns + "g'][@id='legend']/" + ns + "text'][1])"), "Jane Doe (8)");
}

TEST_F(StatsTest, TheTrafficTablesAreRemoteBytesToo) {
  // A poster's name is a remote's bytes: no control code of it reaches the terminal, and
  // CSV never takes it for a formula. A count out of range is a damaged history.
  addTraffic(db);
  {
    // The inner block closes the database before the program reads it. The new name starts with an
    // escape byte, and the program must show a sign in its place.
    history::Database edit(db, history::OpenFor::writing);
    edit.execute("UPDATE poster SET name = CAST(X'1B5D303B6F776E6564073D31' AS BLOB) WHERE id = 3");
  }
  const ProgramResult shown = stats({"--posters", "--days", "7"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("\n←]0;owned•=1         4     1    █▃\n"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
  // This poster has 4 messages, like the robot, and now comes before it: equal counts are ordered
  // by the raw bytes of the name, and the escape byte sorts before a letter.
  EXPECT_EQ(stats({"--posters", "--days", "7", "--csv"}).out,
            "poster,messages,areas\nJane Doe,8,2\n←]0;owned•=1,4,1\nAreaFix Robot,4,1\n");
  // A negative number is out of range by itself. The largest one possible fits in its column, but
  // two days of area 3 have it, so their sum no longer fits. The same poster count is tried with
  // --posters and with --ignore-from, which both have to read it.
  struct {
    const char* change;
    std::vector<std::string> args;
  } rows[] = {
      {"UPDATE day_link SET bytes = -1 WHERE area_id = 1", {}},
      {"UPDATE day_link SET dupes = 9223372036854775807 WHERE area_id = 3", {}},
      {"UPDATE day_link SET messages = -5", {"--by", "link"}},
      {"UPDATE day_poster SET messages = -1", {"--posters"}},
      {"UPDATE day_poster SET messages = -1", {"--ignore-from", "*"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.change);
    const std::string damaged = t.at("damaged.sqlite");
    // Each row starts from a new file, because the change of the row before it would spoil the
    // history for good.
    std::filesystem::remove(damaged);
    testing::writeHistoryFixture(damaged);
    addTraffic(damaged);
    {
      history::Database edit(damaged, history::OpenFor::writing);
      edit.execute(row.change);
    }
    std::vector<std::string> args{"--db", damaged, "--days", "7"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const ProgramResult r = stats(args);
    EXPECT_EQ(r.status, 1);
    // Nothing may be printed before the damage is found, or a script would take half a table for a
    // whole one.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("pelna-stats: " + damaged + ": a damaged history: ", 0), 0u) << r.err;
  }
}

TEST_F(StatsTest, AVersion1HistoryHasNoTrafficViews) {
  // No traffic tables: the area table as it always was, CSV's new columns 0, the views empty.
  const std::string v1 = t.at("v1.sqlite");
  testing::writeVersion1History(v1);
  // The range is one day, so the total and the average are the same number, and the sparkline is a
  // single full block.
  const std::vector<std::string> day{"--db", v1, "--since", "2026-12-20", "--until", "2026-12-20"};
  const auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), day.begin(), day.end());
    return stats(more);
  };
  // The table has no columns for bytes and dupes, unlike that of a history with traffic. The CSV
  // keeps the two columns in any case, so that its readers find the same fields.
  EXPECT_EQ(with({}).out,
            "Trafico del 2026-12-20 al 2026-12-20 (1 dia)\n"
            "Area      Mensajes Por dia 7 dias Para ti Primero    Ultimo     Diario\n"
            "--------- -------- ------- ------ ------- ---------- ---------- ------\n"
            "NETMAIL          1     1.0      1       1 2026-12-20 2026-12-20 █\n"
            "FIDO.ES          2     2.0      2       0 2026-12-20 2026-12-20 █\n"
            "--------- -------- ------- ------ ------- ---------- ---------- ------\n"
            "Total (2)        3     3.0      3       1                       █\n");
  // A view without rows is still a valid answer: the CSV has its heading line and the JSON an
  // empty list.
  EXPECT_EQ(with({"--by", "link", "--csv"}).out, "link,messages,bytes,dupes,areas,first_seen,last_seen\n");
  EXPECT_EQ(with({"--posters", "--csv"}).out, "poster,messages,areas\n");
  EXPECT_EQ(with({"--nets", "--json"}).out, "{\"from\": \"2026-12-20\", \"to\": \"2026-12-20\", \"of\": \"nets\", \"rows\": []}\n");
}

TEST_F(StatsTest, AreasOfTheTossersListWithoutMail) {
  // The list has five lines and the table counts four, so the area BAD is not among those that are
  // listed. One tag is in small letters and still finds the history's R50.SYSOP. It is printed in
  // the spelling of the list.
  t.write("crashmail.prefs",
          "AREA \"BAD\" 2:5020/200.0 MSG \"/m/bad\"\nAREA \"r50.sysop\" 2:5020/200.0 MSG \"/m/r50\"\n"
          "AREA \"FIDOTEST.DAILY\" 2:5020/200.0 MSG \"/m/ft\"\nAREA \"NEVER.HEARD\" 2:5020/200.0 MSG \"/m/nh\"\n"
          "AREA \"LINUX.DEVELOPMENT.A\" 2:5020/200.0 MSG \"/m/lda\"\n");
  // With the range starting on the 23rd only FIDOTEST.DAILY had mail, so three of the four are
  // silent. They keep the order of the list. The last date is looked up beyond the range, which is
  // why the 21st and the 22nd appear, and an area never heard has a dash.
  ProgramResult r = stats({"--areas", "crashmail.prefs", "--since", "2026-12-23"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Trafico del 2026-12-23 al 2026-12-24 (2 dias), areas de crashmail.prefs sin mensajes\n"
            "Area                Ultimo\n"
            "------------------- ----------\n"
            "r50.sysop           2026-12-22\n"
            "NEVER.HEARD         -\n"
            "LINUX.DEVELOPMENT.A 2026-12-21\n"
            "------------------- ----------\n"
            "Total (3 de 4)\n");
  // Here --quiet-since narrows the seven days to the last two, so the areas are the same as above.
  // An area never heard has an empty field in the CSV.
  r = stats({"--areas", "crashmail.prefs", "--days", "7", "--quiet-since", "2", "--csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "area,last_seen\nr50.sysop,2026-12-22\nNEVER.HEARD,\nLINUX.DEVELOPMENT.A,2026-12-21\n");
  r = stats({"--areas", "crashmail.prefs", "--days", "7", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  t.write("silent.json", r.out);
  // Over the full seven days only one area stays silent. Its last date is null in the JSON, and
  // jq's // operator turns that into "never".
  const ProgramResult jq = testing::runProgram(
      {"/usr/bin/jq", "-r", "[.listed, (.rows | map(.area + \"=\" + (.last_seen // \"never\")) | join(\" \"))] | @tsv",
       t.at("silent.json")},
      t.path());
  EXPECT_EQ(jq.out, "4\tNEVER.HEARD=never\n") << r.out;
  // A Linux path, spelt as the file is: no other case of it, and no FIFO waited on.
  for (const char* path : {"nonexistent.prefs", "CRASHMAIL.PREFS"}) {
    r = stats({"--areas", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("pelna-stats: cannot read the list of areas ") + path + "\n");
  }
  // A FIFO with no writer would block a plain open for reading. The program must report it like a
  // file that is not there.
  ASSERT_EQ(::mkfifo(t.at("areas.fifo").c_str(), 0600), 0);
  r = stats({"--areas", "areas.fifo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pelna-stats: cannot read the list of areas areas.fifo\n");
}

TEST_F(StatsTest, SortAndAreaPattern) {
  struct {
    // The rows of --sort show that the netmail stays on top in any order. Those of --area show
    // that patterns ignore case and know sets in brackets. A pattern without a match gives an
    // empty table and status 0, not an error.
    std::vector<std::string> args;
    std::vector<std::string> wantOrder;
  } rows[] = {
      {{"--sort", "area"}, {"NETMAIL", "FIDOTEST.DAILY", "LINUX.DEVELOPMENT.A", "LINUX.DEVELOPMENT.B", "R50.SYSOP"}},
      {{"--sort", "last"}, {"NETMAIL", "FIDOTEST.DAILY", "LINUX.DEVELOPMENT.B", "R50.SYSOP", "LINUX.DEVELOPMENT.A"}},
      {{"--area", "linux.*"}, {"LINUX.DEVELOPMENT.A", "LINUX.DEVELOPMENT.B"}},
      {{"--area", "*.[ab]", "--sort", "area"}, {"LINUX.DEVELOPMENT.A", "LINUX.DEVELOPMENT.B"}},
      {{"--area", "NETMAIL"}, {"NETMAIL"}},
      {{"--area", "nothing*"}, {}},
      {{"--since", "2026-12-22", "--until", "2026-12-22"}, {"NETMAIL", "FIDOTEST.DAILY", "R50.SYSOP"}},
  };
  for (const auto& row : rows) {
    // Uses the first two arguments as the row's name, so a row needs at least two.
    SCOPED_TRACE(row.args.front() + " " + row.args[1]);
    const ProgramResult r = stats(row.args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> order;
    std::istringstream lines(r.out);
    std::string line;
    for (int n = 0; std::getline(lines, line); ++n) {
      // Skips the three heading lines, the rules and the total, and takes each tag up to its first
      // blank. That works because the tags of this fixture have no blanks.
      if (n >= 3 && line.rfind("---", 0) != 0 && line.rfind("Total", 0) != 0) order.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(order, row.wantOrder);
  }
}

TEST_F(StatsTest, CsvAndJsonOneRowPerAreaAndPeriod) {
  // The range is two whole weeks. A week is named by its Monday, and the first one has no mail at
  // all but keeps its rows with zeros, so that a reader of the CSV can plot it without filling
  // gaps.
  const ProgramResult csv = stats({"--csv", "--by", "week", "--since", "2026-12-14", "--until", "2026-12-27"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "period,area,kind,messages,for_you,bytes,dupes\n"
            "2026-12-14,NETMAIL,netmail,0,0,0,0\n"
            "2026-12-21,NETMAIL,netmail,4,2,0,0\n"
            "2026-12-14,FIDOTEST.DAILY,echo,0,0,0,0\n"
            "2026-12-21,FIDOTEST.DAILY,echo,11,3,0,0\n"
            "2026-12-14,R50.SYSOP,echo,0,0,0,0\n"
            "2026-12-21,R50.SYSOP,echo,4,1,0,0\n"
            "2026-12-14,LINUX.DEVELOPMENT.A,echo,0,0,0,0\n"
            "2026-12-21,LINUX.DEVELOPMENT.A,echo,2,1,0,0\n"
            "2026-12-14,LINUX.DEVELOPMENT.B,echo,0,0,0,0\n"
            "2026-12-21,LINUX.DEVELOPMENT.B,echo,2,0,0,0\n");

  // The JSON of the same range by day, read back with jq, gives the CSV's rows.
  for (const char* by : {"day", "week", "month"}) {
    SCOPED_TRACE(by);
    // The range begins on the last day of November, which is also a Monday, so it starts a week
    // and splits into two months.
    const std::vector<std::string> range{"--by", by, "--since", "2026-11-30", "--until", "2026-12-23"};
    std::vector<std::string> json = range, plain = range;
    json.push_back("--json");
    plain.push_back("--csv");
    const ProgramResult j = stats(json), c = stats(plain);
    ASSERT_EQ(j.status, 0) << j.err;
    t.write("out.json", j.out);
    // jq joins the fields with bare commas and no quotes. That equals the CSV only because no tag
    // of this fixture needs quoting. The test of the hostile tags covers the quoting itself.
    const ProgramResult back = testing::runProgram(
        {"/usr/bin/jq", "-r",
         "\"period,area,kind,messages,for_you,bytes,dupes\", (.rows[] | "
         "\"\\(.period),\\(.area),\\(.kind),\\(.messages),\\(.for_you),\\(.bytes),\\(.dupes)\")",
         t.at("out.json")},
        t.path());
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, c.out);
    const ProgramResult head = testing::runProgram({"/usr/bin/jq", "-c", "[.from, .to, .by]", t.at("out.json")}, t.path());
    EXPECT_EQ(head.out, std::string("[\"2026-11-30\",\"2026-12-23\",\"") + by + "\"]\n");
  }
  const ProgramResult month = stats({"--csv", "--by", "month", "--area", "R50*", "--since", "2026-11-30", "--until", "2026-12-23"});
  // November is in the range with one day only and still gets its row, named by year and month.
  EXPECT_EQ(month.out, "period,area,kind,messages,for_you,bytes,dupes\n2026-11,R50.SYSOP,echo,0,0,0,0\n2026-12,R50.SYSOP,echo,4,1,0,0\n");
}

TEST_F(StatsTest, DaysAreLocalDays) {
  // The last pass started at 23:59:30 UTC on the 23rd: the 24th one hour east of UTC.
  const std::vector<std::string> args{"--csv", "--area", "NETMAIL", "--since", "2026-12-23", "--until", "2026-12-24"};
  EXPECT_EQ(stats(args).out, "period,area,kind,messages,for_you,bytes,dupes\n2026-12-23,NETMAIL,netmail,1,1,0,0\n2026-12-24,NETMAIL,netmail,0,0,0,0\n");
  // In a POSIX zone the sign is turned round, so CET-1 is one hour ahead of UTC. The last pass
  // then falls at 00:59:30 on the 24th, and its netmail moves to the next day's row.
  EXPECT_EQ(stats(args, {"TZ=CET-1"}).out,
            "period,area,kind,messages,for_you,bytes,dupes\n2026-12-23,NETMAIL,netmail,0,0,0,0\n2026-12-24,NETMAIL,netmail,1,1,0,0\n");
}

// A history of one pass whose tags are made to mislead: two that differ only after the
// 13th character, one with the bytes of a terminal's escape sequences, one with CSV's and
// XML's special characters, and one of CP437 letters.
struct HostileTagsTest : StatsTest {
  // The string is broken before "31m" because a hex escape takes every hex digit that follows, and
  // 3 and 1 would become part of it. The tag of CP437 letters below is split for the same reason:
  // the E after its first byte is a hex digit.
  const std::string escape = "EVIL\x1b]0;owned\x07\x1b[2J\r\n\x9b" "31m";
  // Replaces the SetUp() of StatsTest without calling it, so this history holds the one pass below
  // and nothing of the shared fixture.
  void SetUp() override {
    history::PassEntry pass;
    pass.started = 1798070400;  // 2026-12-24 00:00 UTC
    pass.ended = pass.started + 1;
    pass.mailDir = "/srv/ftn/node";
    pass.packets = 1;
    pass.version = "1.2";
    pass.report = "2.msg";
    // Each entry has its place in the report, its kind, its tag, the messages received and those
    // for the user. The counts of 3 and 2 fix the order of the first two echoes, and the three
    // with 1 each are ordered by their bytes.
    pass.areas = {{0, history::AreaKind::netmail, "NETMAIL", 0, 0},
                  {1, history::AreaKind::echo, "RU.FIDONET.TODAY.ONE", 3, 0},
                  {2, history::AreaKind::echo, "RU.FIDONET.TODAY.TWO", 2, 1},
                  {3, history::AreaKind::echo, escape, 1, 0},
                  {4, history::AreaKind::echo, "A,\"B\"<&>'", 1, 0},
                  {5, history::AreaKind::echo, "\x80" "ESPA\xA5" "OL", 1, 0}};
    history::recordPass(db, pass);
  }
};

TEST_F(HostileTagsTest, TerminalSeesNoControlBytes) {
  for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
    SCOPED_TRACE(locale);
    const ProgramResult r = stats({"--days", "3"}, {locale});
    ASSERT_EQ(r.status, 0) << r.err;
    // Checks every byte of the output, not just the row of the escape tag, so a control byte in a
    // heading or a total would be found as well. In the C locale no byte may have its top bit set
    // either.
    for (const char c : r.out) {
      const auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(b == '\n' || b >= 0x20) << "byte " << int(b);
      EXPECT_NE(b, 0x7F);
      if (std::string(locale) == "LC_ALL=C") {
        EXPECT_LT(b, 0x80) << "byte " << int(b);
      }
    }
    EXPECT_NE(r.out.find("RU.FIDONET.TODAY.ONE "), std::string::npos);
    EXPECT_NE(r.out.find("RU.FIDONET.TODAY.TWO "), std::string::npos);
  }
  const ProgramResult utf8 = stats({"--days", "3", "--area", "EVIL*"});
  // Each control byte is shown as the sign that CP437 has in its place, and the rest of the tag is
  // left as it is. In the C locale the same bytes become question marks, so the tag keeps its
  // length in both.
  EXPECT_NE(utf8.out.find("EVIL←]0;owned•←[2J♪◙¢31m"), std::string::npos) << utf8.out;
  const ProgramResult ascii = stats({"--days", "3", "--area", "EVIL*"}, {"LC_ALL=C"});
  EXPECT_NE(ascii.out.find("EVIL?]0;owned??[2J???31m"), std::string::npos) << ascii.out;
  // The sparkline's steps in ASCII.
  EXPECT_NE(ascii.out.find("  @\n"), std::string::npos) << ascii.out;
  // The question mark in the pattern stands for the first byte of the tag, which is not ASCII. In
  // the output the CP437 bytes have become UTF-8 letters.
  const ProgramResult cp437 = stats({"--days", "1", "--area", "?ESPA*"});
  EXPECT_NE(cp437.out.find("ÇESPAÑOL"), std::string::npos) << cp437.out;
}

TEST_F(HostileTagsTest, CsvAndJsonKeepTagsApart) {
  // The first set keeps the tags that start with A to R, and the second those whose next character
  // is a comma or a U. This leaves the two RU areas and the one with CSV's special characters.
  // NETMAIL falls out at its E, and the escape tag at its V.
  const ProgramResult csv = stats({"--csv", "--days", "1", "--area", "[A-R][,u]*"});
  EXPECT_EQ(csv.out,
            "period,area,kind,messages,for_you,bytes,dupes\n"
            "2026-12-24,RU.FIDONET.TODAY.ONE,echo,3,0,0,0\n"
            "2026-12-24,RU.FIDONET.TODAY.TWO,echo,2,1,0,0\n"
            "2026-12-24,\"A,\"\"B\"\"<&>'\",echo,1,0,0,0\n");
  const ProgramResult json = stats({"--json", "--days", "1"});
  t.write("out.json", json.out);
  // jq must accept the file, so the quotes and control bytes in the tags have been made fit for a
  // JSON string. The tags come out readable, as on a UTF-8 terminal.
  const ProgramResult areas = testing::runProgram({"/usr/bin/jq", "-c", "[.rows[].area]", t.at("out.json")}, t.path());
  ASSERT_EQ(areas.status, 0) << json.out << areas.err;
  EXPECT_EQ(areas.out,
            "[\"NETMAIL\",\"RU.FIDONET.TODAY.ONE\",\"RU.FIDONET.TODAY.TWO\",\"A,\\\"B\\\"<&>'\","
            "\"EVIL←]0;owned•←[2J♪◙¢31m\",\"ÇESPAÑOL\"]\n");
}

TEST_F(StatsTest, BadUsageAndBadHistories) {
  // Bad usage ends with 2 and a history that cannot be read with 1, so a script can tell them
  // apart. An empty err leaves the wording open but still demands some message.
  struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } rows[] = {
      {"unknown option", {"--colour"}, 2, "pelna-stats: unknown argument '--colour' (pelna-stats --help)\n"},
      {"days not a number", {"--days", "x"}, 2,
       "pelna-stats: --days needs a whole number from 1 to 36600, not 'x' (pelna-stats --help)\n"},
      {"sort unknown", {"--sort", "size"}, 2,
       "pelna-stats: --sort takes one of area, bytes, dupes, last, messages, trend, not 'size' (pelna-stats --help)\n"},
      {"bad date", {"--since", "2026-02-30"}, 2, "pelna-stats: --since needs a date YYYY-MM-DD, not '2026-02-30' (pelna-stats --help)\n"},
      {"value missing", {"--svg"}, 2, "pelna-stats: --svg needs a value (pelna-stats --help)\n"},
      {"csv and json", {"--csv", "--json"}, 2, "pelna-stats: --csv and --json exclude each other (pelna-stats --help)\n"},
      {"until before since", {"--since", "2026-12-02", "--until", "2026-12-01"}, 2,
       "pelna-stats: --until is before --since (pelna-stats --help)\n"},
      {"no such history", {"--db", "missing.sqlite"}, 1, ""},
      {"not SQLite", {"--db", "PELNA.CFG"}, 1, "pelna-stats: PELNA.CFG: file is not a database\n"},
  };
  // This file is there for the last row: it exists and can be read, but holds text and no SQLite
  // database.
  t.write("PELNA.CFG", testing::configText());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramResult r = stats(row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, "");
    if (!row.err.empty()) {
      EXPECT_EQ(r.err, row.err);
    }
    EXPECT_NE(r.err, "");
  }
  // The program only reads, so a mistyped name must not leave a new empty database behind.
  EXPECT_FALSE(t.exists("missing.sqlite"));
  const ProgramResult none = testing::runProgram({PELNA_STATS_BINARY}, t.path(), {"PELNA_HISTORY="});
  // A settings file on the machine that runs the test could name a history of its own, and then
  // the program would rightly find one. The check is made only where there is no such file.
  if (!std::filesystem::exists("/etc/pelna/after-mail.conf")) {
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "pelna-stats: no history named: give --db FILE, set PELNA_HISTORY, or set HISTORY= in "
                        "/etc/pelna/after-mail.conf\n");
  }
  // Called without --db, so that the history can come only from the environment.
  const ProgramResult fromEnvironment =
      testing::runProgram({PELNA_STATS_BINARY, "--days", "3"}, t.path(), {"PELNA_HISTORY=" + db, "TZ=UTC", std::string("PELNA_STATS_NOW=") + kNow});
  EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
  EXPECT_NE(fromEnvironment.out.find("FIDOTEST.DAILY"), std::string::npos);

  // A history of a newer version is named, not read.
  {
    history::Database newer(t.at("newer.sqlite"), history::OpenFor::writing);
    // SQLite's user_version holds the version of the history's layout. A number far above any in
    // use stands for a history written by a later program.
    newer.execute("PRAGMA user_version = 99");
  }
  const ProgramResult newer = stats({"--db", t.at("newer.sqlite")});
  EXPECT_EQ(newer.status, 1);
  EXPECT_NE(newer.err.find("newer"), std::string::npos) << newer.err;

  for (const char* option : {"--help", "--version"}) {
    const ProgramResult r = testing::runProgram({PELNA_STATS_BINARY, option}, t.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("pelna-stats"), std::string::npos);
  }
}

// The value of attribute `name` of the svg element.
int svgAttribute(const std::string& svg, const std::string& name) {
  std::smatch m;
  // Looks only inside the opening svg tag and takes whole numbers. Without a match the result is
  // -1, which no image has as its size, so the comparison with the PNG fails.
  if (!std::regex_search(svg, m, std::regex("<svg [^>]*\\b" + name + "=\"([0-9]+)\""))) return -1;
  return std::stoi(m[1]);
}

std::string xpath(const std::string& file, const std::string& expression) {
  // Run from the root directory, so file has to be an absolute path. xmllint ends its answer with
  // a line feed, which is taken off here so that callers can compare the bare value. An expression
  // that finds nothing gives an empty string.
  std::string out = testing::runProgram({"/usr/bin/xmllint", "--xpath", expression, file}, "/").out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(HostileTagsTest, SvgChartIsValidAndDrawn) {
  const ProgramResult r = stats({"--svg", "chart.svg", "--top", "3", "--days", "7"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string svg = t.read("chart.svg");
  const std::string file = t.at("chart.svg");
  const ProgramResult lint = testing::runProgram({"/usr/bin/xmllint", "--noout", file}, t.path());
  EXPECT_EQ(lint.status, 0) << lint.err;

  // xmllint's --xpath knows no prefix for the SVG namespace, so elements are matched by their
  // local name. Each expression below closes the quote and the bracket that this piece leaves
  // open.
  const std::string ns = "*[local-name()='";
  EXPECT_EQ(xpath(file, "string(/" + ns + "svg']/@version)"), "1.1");
  EXPECT_EQ(xpath(file, "namespace-uri(/*)"), "http://www.w3.org/2000/svg");
  // Three areas of their own and the three others (two messages, and the netmail's none)
  // as one: four series, four legend lines.
  EXPECT_EQ(xpath(file, "count(//" + ns + "g'][@id='bars']/" + ns + "g'])"), "4");
  EXPECT_EQ(xpath(file, "count(//" + ns + "g'][@id='legend']/" + ns + "text'])"), "4");
  EXPECT_EQ(xpath(file, "string(//" + ns + "g'][@id='legend']/" + ns + "text'][1])"), "RU.FIDONET.TODAY.ONE (3)");
  EXPECT_EQ(xpath(file, "string(//" + ns + "g'][@id='legend']/" + ns + "text'][4])"), "otras 3 áreas (2)");
  EXPECT_EQ(xpath(file, "count(//" + ns + "g'][@id='x-axis']/" + ns + "text'])"), "7");
  EXPECT_EQ(xpath(file, "string(//" + ns + "g'][@id='x-axis']/" + ns + "text'][7])"), "2026-12-24");
  // The chart must stand on its own: no script, no link, no image and no HTML inside it.
  EXPECT_EQ(xpath(file, "count(//" + ns + "script'] | //@href | //" + ns + "image'] | //" + ns + "foreignObject'])"), "0");
  EXPECT_EQ(svg.find("<!DOCTYPE"), std::string::npos);

  // The legend names every area of its own whole, however its bytes are made.
  ASSERT_EQ(stats({"--svg", "all.svg", "--days", "7"}).status, 0);
  const std::string all = t.at("all.svg");
  // Without --top all six areas have a legend line, the netmail without messages included.
  EXPECT_EQ(xpath(all, "count(//" + ns + "g'][@id='legend']/" + ns + "text'])"), "6");
  EXPECT_EQ(xpath(all, "string(//" + ns + "g'][@id='legend']/" + ns + "text'][contains(., 'B')][1])"), "A,\"B\"<&>' (1)");
  EXPECT_NE(t.read("all.svg").find("EVIL←]0;owned•←[2J♪◙¢31m (1)"), std::string::npos);

  const ProgramResult png = testing::runProgram({"/usr/bin/rsvg-convert", "-o", t.at("chart.png"), file}, t.path());
  ASSERT_EQ(png.status, 0) << png.err;
  // The drawn picture is measured, because a renderer may accept a file and still draw it empty or
  // in another size.
  const testing::PngImage image = testing::readPng(t.read("chart.png"));
  EXPECT_EQ(image.width, svgAttribute(svg, "width"));
  EXPECT_EQ(image.height, svgAttribute(svg, "height"));
  EXPECT_GE(image.width, 900);
  EXPECT_GE(image.colours, 6u);  // the white, the text and four series' colours at least
}

// The fill of the series whose title is `tag` in a chart file.
std::string seriesFill(const std::string& file, const std::string& tag) {
  // Finds the group inside the bars whose title equals the tag, and returns its fill. The tag is
  // put between single quotes in the expression, so it must not contain one itself.
  return xpath(file, "string(//*[local-name()='g'][@id='bars']/*[local-name()='g'][*[local-name()='title']='" + tag +
                         "']/@fill)");
}

TEST_F(StatsTest, AnAreaIsTheSameColourInEveryChart) {
  // LINUX.DEVELOPMENT.A is the fourth of seven in one chart and the first of two in the
  // other; the netmail has its own red in both.
  ASSERT_EQ(stats({"--svg", "all.svg", "--days", "7"}).status, 0);
  // --top 1 leaves the area its own colour and puts the other one among the rest, so the colour
  // cannot depend on the place or on the number of series.
  ASSERT_EQ(stats({"--svg", "linux.svg", "--days", "7", "--area", "LINUX*", "--top", "1"}).status, 0);
  ASSERT_EQ(stats({"--html", "page.html", "--days", "7", "--top", "2"}).status, 0);
  const std::string colour = areaColour(AreaKind::echo, "LINUX.DEVELOPMENT.A");
  EXPECT_EQ(seriesFill(t.at("all.svg"), "LINUX.DEVELOPMENT.A"), colour);
  EXPECT_EQ(seriesFill(t.at("linux.svg"), "LINUX.DEVELOPMENT.A"), colour);
  EXPECT_EQ(seriesFill(t.at("all.svg"), "NETMAIL"), "#d62728");
  EXPECT_NE(t.read("page.html").find("<title>NETMAIL</title>"), std::string::npos);
  // The page is searched as text here, and the netmail's red has to be in it just as in the charts
  // saved on their own.
  EXPECT_NE(t.read("page.html").find("fill=\"#d62728\""), std::string::npos);
  // Seven areas, and no two of the fixture's alike, nor like the netmail or the others.
  std::vector<std::string> fills;
  for (const char* tag : {"FIDOTEST.DAILY", "R50.SYSOP", "LINUX.DEVELOPMENT.A", "LINUX.DEVELOPMENT.B"}) {
    fills.push_back(seriesFill(t.at("all.svg"), tag));
  }
  fills.push_back("#d62728");
  fills.push_back("#9e9e9e");
  // Sorting puts equal colours side by side, so adjacent_find() reaches the end only if all of
  // them differ. The two fixed colours are those of the netmail and of the areas drawn together as
  // the rest.
  std::sort(fills.begin(), fills.end());
  EXPECT_EQ(std::adjacent_find(fills.begin(), fills.end()), fills.end());
}

TEST_F(StatsTest, ChartAxisIsLogarithmicWhenOneDayDwarfsTheOthers) {
  const std::string ns = "*[local-name()='";
  const std::string busy = t.at("busy.sqlite");
  testing::writeHistoryFixture(busy);
  {
    // FIDOTEST.DAILY's last pass brings 80,060 messages: the other days have 6 and 9.
    history::Database edit(busy, history::OpenFor::writing);
    // Only the last pass of the area is changed, picked by the highest pass_id. The other days
    // keep their small counts, and the difference between them is what the axis has to decide on.
    edit.execute("UPDATE area SET received = 80060 WHERE tag = CAST('FIDOTEST.DAILY' AS BLOB) AND pass_id = "
                 "(SELECT max(pass_id) FROM area WHERE tag = CAST('FIDOTEST.DAILY' AS BLOB))");
  }
  // With days alike the axis is linear unless --log asks for the other. With one huge day it is
  // logarithmic by itself, and --log changes nothing. In all four cases the top mark is a power of
  // ten that the busiest day does not pass.
  struct {
    const char* name;
    std::vector<std::string> args;
    bool logarithmic;
    std::string topMark;
  } rows[] = {
      {"days alike", {}, false, "10"},
      {"days alike, --log", {"--log"}, true, "10"},
      {"one day 80,067", {"--db", busy}, true, "100000"},
      {"one day 80,067, --log", {"--db", busy, "--log"}, true, "100000"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"--svg", "chart.svg", "--days", "7"});
    const ProgramResult r = stats(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = t.at("chart.svg");
    EXPECT_EQ(testing::runProgram({"/usr/bin/xmllint", "--noout", file}, t.path()).status, 0);
    // The heading tells the reader which axis this is, so a change of scale never goes unsaid.
    const std::string heading = xpath(file, "string(//" + ns + "text'][@id='heading'])");
    EXPECT_EQ(heading, std::string("Mensajes por d\xC3\xAD" "a, del 2026-12-18 al 2026-12-24") +
                           (row.logarithmic ? " (escala logar\xC3\xADtmica)" : ""));
    EXPECT_EQ(xpath(file, "string(//" + ns + "g'][@id='y-axis']/" + ns + "text'][last()])"), row.topMark);
    if (row.logarithmic) {
      // The second and third marks are 1 and 10. Days without messages must have a place below the
      // 1, as zero has no logarithm.
      EXPECT_EQ(xpath(file, "string(//" + ns + "g'][@id='y-axis']/" + ns + "text'][2])"), "1");
      EXPECT_EQ(xpath(file, "string(//" + ns + "g'][@id='y-axis']/" + ns + "text'][3])"), "10");
    }
    const ProgramResult png = testing::runProgram({"/usr/bin/rsvg-convert", "-o", t.at("chart.png"), file}, t.path());
    EXPECT_EQ(png.status, 0) << png.err;
  }
  // The days of 3 and 4 messages keep a bar a good part of the plot high: of the 300
  // pixels, a day of 3 beside one of 80,067 is about 36 on the logarithmic axis.
  ASSERT_EQ(stats({"--db", busy, "--svg", "chart.svg", "--days", "7", "--area", "FIDOTEST.DAILY"}).status, 0);
  const std::string lowest = xpath(t.at("chart.svg"), "string(//" + ns + "g'][@id='bars']//" + ns + "rect'][1]/@height)");
  // On a linear axis of this height a day of 3 messages beside tens of thousands would be far less
  // than one pixel.
  EXPECT_GT(std::stod(lowest), 30.0) << lowest;
}

TEST_F(StatsTest, HtmlPageShowsTheTableInChromium) {
  const ProgramResult r = stats({"--html", "page.html", "--days", "7"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = t.read("page.html");
  // The page must need nothing but itself: no script, and no src that a browser would have to
  // load.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http://www.w3.org/2000/svg\" version") != std::string::npos, true);
  EXPECT_EQ(page.find("src="), std::string::npos);

  // Chromium parses the page and prints the document it made of it, so the test sees what a
  // browser sees and not the bytes of the file. Its profile and home lie in the temporary
  // directory, which keeps the runs apart from each other and from the user's own.
  std::vector<std::string> argv{"/usr/bin/chromium", "--headless", "--disable-gpu", "--no-first-run",
                                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                "--user-data-dir=" + t.at("chromium-profile"), "--dump-dom", "file://" + t.at("page.html")};
  // Chromium refuses to run as root with its sandbox on, and tests in a container often run as
  // root.
  if (::geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
  const ProgramResult dom = testing::runProgram(argv, t.path(), {"HOME=" + t.path()});
  ASSERT_EQ(dom.status, 0) << dom.err;
  std::smatch m;
  // A dot does not match a line feed in this regular expression, so [\s\S] is used to span the
  // lines of the table.
  ASSERT_TRUE(std::regex_search(dom.out, m, std::regex("<table id=\"areas\">[\\s\\S]*</table>"))) << dom.out;
  const std::string table = m[0];
  for (const char* cell : {"<td>NETMAIL</td>", "<td>FIDOTEST.DAILY</td><td class=\"n\">11</td>",
                           "<td>LINUX.DEVELOPMENT.A</td>", "<td>LINUX.DEVELOPMENT.B</td>", "<td>Total (5)</td>"}) {
    EXPECT_NE(table.find(cell), std::string::npos) << cell << "\n" << table;
  }
  EXPECT_NE(dom.out.find("<svg"), std::string::npos);

  // With the traffic tables, the links, posters and nets follow, the first two with their
  // charts: one page still, nothing loaded, under the same policy.
  addTraffic(db);
  ASSERT_EQ(stats({"--html", "views.html", "--days", "7"}).status, 0);
  const std::string views = t.read("views.html");
  EXPECT_EQ(views.find("<script"), std::string::npos);
  EXPECT_EQ(views.find("src="), std::string::npos);
  EXPECT_NE(views.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"),
            std::string::npos);
  // The address of the page is the last argument, so the second run only has to replace that one.
  argv.back() = "file://" + t.at("views.html");
  const ProgramResult shown = testing::runProgram(argv, t.path(), {"HOME=" + t.path()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  // These cells follow the figures of addTraffic(): FIDOTEST.DAILY with 900 + 1,200 + 2,000 =
  // 4,100 bytes and 3 dupes, the point with 8 messages and 2,750 bytes.
  for (const char* cell : {"<th>Bytes</th><th>Dupes</th>", "<td>FIDOTEST.DAILY</td><td class=\"n\">11</td><td class=\"n\">1.6</td>"
                           "<td class=\"n\">11</td><td class=\"n\">3</td><td class=\"n\">4100</td><td class=\"n\">3</td>",
                           "<table id=\"links\">", "<td>2:5020/1.5</td><td class=\"n\">8</td><td class=\"n\">2750</td>",
                           "<table id=\"posters\">", "<td>Jane Doe</td><td class=\"n\">8</td><td class=\"n\">2</td>",
                           "<table id=\"nets\">", "<td>2:5030</td><td class=\"n\">3</td>"}) {
    EXPECT_NE(shown.out.find(cell), std::string::npos) << cell << "\n" << shown.out;
  }
  std::size_t charts = 0;
  for (std::size_t at = shown.out.find("<svg"); at != std::string::npos; at = shown.out.find("<svg", at + 1)) ++charts;
  // One chart for the areas, one for the links and one for the posters. The nets have a table
  // only.
  EXPECT_EQ(charts, 3u);
  for (const char* id : {"id=\"bars\"", "id=\"links-bars\"", "id=\"posters-bars\"", "id=\"links-series-1\""}) {
    EXPECT_NE(views.find(id), std::string::npos) << id;
    // Three charts share one page, and an id may occur only once in a document. The ids of the
    // second and third charts therefore have a prefix. Finding the same place from both ends
    // proves that there is only one.
    EXPECT_EQ(views.find(id), views.rfind(id)) << id << " once in the page";
  }
}

// The stored message's NUL-padded field at `offset`.
std::string field(const std::string& message, std::size_t offset, std::size_t size) {
  return std::string(message.c_str() + offset, strnlen(message.c_str() + offset, size));
}

// A history of one pass with tags that a spreadsheet takes for formulas, and one tag of
// 30,000 bytes as a remote may invent.
struct FormulaAndLongTagsTest : StatsTest {
  // The Z at the end is the only one in the tag. A search for the whole string therefore fails if
  // even the last byte has been cut off.
  const std::string longTag = std::string(29999, 'L') + "Z";
  void SetUp() override {
    history::PassEntry pass;
    pass.started = 1798070400;  // 2026-12-24 00:00 UTC
    pass.ended = pass.started + 1;
    pass.mailDir = "/srv/ftn/node";
    pass.packets = 1;
    pass.version = "1.2";
    pass.report = "2.msg";
    // The counts fall from 6 to 1 so that the order of the short tags is certain. The long tag has
    // the most messages and takes the first place, where the tests look for it.
    pass.areas = {{0, history::AreaKind::netmail, "NETMAIL", 0, 0},
                  {1, history::AreaKind::echo, "=1+2", 6, 0},
                  {2, history::AreaKind::echo, "+A1", 5, 0},
                  {3, history::AreaKind::echo, "-A1", 4, 0},
                  {4, history::AreaKind::echo, "@SUM(A1)", 3, 0},
                  {5, history::AreaKind::echo, "=A,B", 2, 0},
                  {6, history::AreaKind::echo, "A=1", 1, 0},
                  {7, history::AreaKind::echo, longTag, 7, 0}};
    history::recordPass(db, pass);
  }
};

TEST_F(FormulaAndLongTagsTest, CsvFieldsAreNeverFormulas) {
  // The pattern leaves out the long tag, which would bury the other rows.
  const ProgramResult csv = stats({"--csv", "--days", "1", "--area", "[^L]*"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  // A tag that starts with an equals sign, a plus, a minus or an at sign gets an apostrophe in
  // front, which makes a spreadsheet read it as text. One with a comma is put in quotes after
  // that, so the apostrophe stands inside them. An equals sign further on is harmless and left
  // alone.
  EXPECT_EQ(csv.out,
            "period,area,kind,messages,for_you,bytes,dupes\n"
            "2026-12-24,NETMAIL,netmail,0,0,0,0\n"
            "2026-12-24,'=1+2,echo,6,0,0,0\n"
            "2026-12-24,'+A1,echo,5,0,0,0\n"
            "2026-12-24,'-A1,echo,4,0,0,0\n"
            "2026-12-24,'@SUM(A1),echo,3,0,0,0\n"
            "2026-12-24,\"'=A,B\",echo,2,0,0,0\n"
            "2026-12-24,A=1,echo,1,0,0,0\n");
  // JSON is no spreadsheet's: the tags as they are.
  const ProgramResult json = stats({"--json", "--days", "1", "--area", "[=+]*"});
  EXPECT_NE(json.out.find("\"area\": \"=1+2\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"area\": \"+A1\""), std::string::npos) << json.out;
}

TEST_F(FormulaAndLongTagsTest, ALongTagIsCutAt80CharactersWhereItIsShown) {
  // 77 characters of the tag and three dots are 80 in all. The searches for 78 letters in a row
  // below would find a cut made one character too late.
  const std::string cut = std::string(77, 'L') + "...";
  const ProgramResult table = stats({"--days", "1", "--area", "L*"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("\n" + cut + "        7 "), std::string::npos) << table.out.substr(0, 600);
  EXPECT_EQ(table.out.find(std::string(78, 'L')), std::string::npos);
  EXPECT_LT(table.out.size(), 1000u);

  ASSERT_EQ(stats({"--svg", "chart.svg", "--days", "1"}).status, 0);
  const std::string svg = t.read("chart.svg");
  // The width of the chart does not grow with the tag. The whole tag is kept in the title of the
  // series, where it takes no room.
  EXPECT_EQ(svgAttribute(svg, "width"), 900);
  EXPECT_NE(svg.find(">" + cut + " (7)</text>"), std::string::npos);
  EXPECT_NE(svg.find("<title>" + longTag + "</title>"), std::string::npos) << "whole in the series' title";

  // A post needs the names and the address from PELNA.CFG, and without --config that is the one in
  // the current directory.
  t.write("PELNA.CFG", testing::configText());
  t.mkdir("netmail");
  ASSERT_EQ(stats({"--post", "netmail", "--days", "1"}).status, 0);
  const std::string message = t.read("netmail/2.msg");
  // Lines of a posted message hold at most 79 characters, one less than the shortened tag. Its
  // last dot therefore moves to a line of its own, and no character is lost.
  EXPECT_NE(message.find("\r\n" + cut.substr(0, 79) + "\r\n.\r\n"), std::string::npos);
  EXPECT_EQ(message.find(std::string(78, 'L')), std::string::npos);

  // CSV and JSON give it whole.
  EXPECT_NE(stats({"--csv", "--days", "1"}).out.find("," + longTag + ",echo,7,0,0,0\n"), std::string::npos);
  EXPECT_NE(stats({"--json", "--days", "1"}).out.find("\"" + longTag + "\""), std::string::npos);
}

TEST_F(StatsTest, CountsOutOfRangeAreADamagedHistory) {
  // The large numbers are each valid in their column. They are out of range only when they are
  // added to the other counts of the area, so the sums have to be checked and not just the values
  // read.
  struct {
    const char* name;
    const char* change;
  } rows[] = {
      {"a negative count", "UPDATE area SET received = -1 WHERE tag = CAST('R50.SYSOP' AS BLOB)"},
      {"a negative count for the user", "UPDATE area SET for_you = -1 WHERE tag = CAST('R50.SYSOP' AS BLOB)"},
      {"2^63-1 beside other counts", "UPDATE area SET received = 9223372036854775807 WHERE tag = CAST('FIDOTEST.DAILY' AS BLOB) "
                                     "AND pass_id = (SELECT min(pass_id) FROM area WHERE tag = CAST('FIDOTEST.DAILY' AS BLOB))"},
      {"2^63-1 twice for the user", "UPDATE area SET for_you = 9223372036854775807 WHERE tag = CAST('FIDOTEST.DAILY' AS BLOB)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string damaged = t.at("damaged.sqlite");
    // A fresh copy of the fixture replaces the file that the row before it has changed.
    std::filesystem::copy_file(db, damaged, std::filesystem::copy_options::overwrite_existing);
    {
      history::Database edit(damaged, history::OpenFor::writing);
      edit.execute(row.change);
    }
    // The table, the chart and the monthly CSV add the counts up in different ways, and each has
    // to find the damage before it prints anything.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--db", damaged},
                                                 std::vector<std::string>{"--db", damaged, "--svg", "c.svg"},
                                                 std::vector<std::string>{"--db", damaged, "--csv", "--by", "month"}}) {
      const ProgramResult r = stats(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("pelna-stats: " + damaged + ": a damaged history: ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

TEST_F(StatsTest, AHistoryThatIsNoRegularFileIsRefusedAtOnce) {
  // Opening a FIFO for reading waits until someone writes to it, and here nobody does. The type of
  // the file has to be looked at before it is opened.
  ASSERT_EQ(::mkfifo(t.at("fifo.sqlite").c_str(), 0600), 0);
  t.mkdir("dir.sqlite");
  struct {
    std::string path;
    std::string why;
  } rows[] = {
      {t.at("fifo.sqlite"), "not a regular file but a FIFO"},
      {t.at("dir.sqlite"), "not a regular file but a directory"},
      {"/dev/zero", "not a regular file but a device"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // Started in the background, and killed if it waits: it must not hang the test.
    const testing::StartedProgram started = testing::startProgram(
        {PELNA_STATS_BINARY, "--db", row.path}, t.path(), {"TZ=UTC", std::string("PELNA_STATS_NOW=") + kNow},
        t.at("fifo-run"));
    // The second argument is the limit on the wait. A program that is still waiting then ends in a
    // way that does not pass for status 1, and the test fails instead of standing still.
    const ProgramResult r = testing::finishProgram(started, 10);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pelna-stats: " + row.path + ": " + row.why + "\n");
  }
}


TEST_F(StatsTest, AHundredThousandAreasWithinAGigabyteOfAddressSpace) {
  // A remote that invents 1,000 tags a pass reaches 100,000 areas in 100 passes. Whatever
  // the range, pelna-stats holds what it read of them, never a slot for every area and day.
  if (testing::kSanitized) GTEST_SKIP() << "a sanitizer reserves more address space than the limit";
  if (!testing::installed("/usr/bin/prlimit")) GTEST_SKIP() << "no prlimit";
  const std::string many = t.at("many.sqlite");
  // One pass a day for 100 days with 1,000 new tags in each. The first is 100 days before the time
  // given, so the last falls on the day before it, the 20th.
  testing::writeInventedTagsHistory(many, 1797811200 - 100 * 86400, 100, 1000);
  // Some ranges are long, up to ten thousand years, and some outputs have a slot for each day or
  // week. With 100,000 areas and 3,660 days a full grid would have 366 million cells, far too many
  // for the limit.
  const std::vector<std::vector<std::string>> cases = {
      {"--days", "365"},
      {"--days", "3660"},
      {"--days", "3660", "--by", "week"},
      {"--days", "3660", "--svg", t.at("many.svg"), "--html", t.at("many.html")},
      {"--since", "0001-01-01", "--until", "9999-12-31", "--area", "INVENTED.1"},
      {"--since", "0001-01-01", "--until", "9999-12-31", "--svg", t.at("all.svg")},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[1]);
    // prlimit sets the limit, 1 GiB, and passes it on to what it starts. The shell is there only
    // to throw the large output away, and exec puts the program in its place, so the status is the
    // program's own. The arguments added below arrive as "$@".
    std::vector<std::string> argv{"/usr/bin/prlimit", "--as=1073741824", "--", "/bin/sh", "-c",
                                  "exec \"$0\" \"$@\" > /dev/null", PELNA_STATS_BINARY, "--db", many};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProgramResult r = testing::runProgram(argv, t.path(), {"TZ=UTC", std::string("PELNA_STATS_NOW=") + kNow});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  // Under a limit it cannot keep to, it says so in one line and ends with status 1.
  const ProgramResult starved = testing::runProgram(
      {"/usr/bin/prlimit", "--as=16777216", "--", PELNA_STATS_BINARY, "--db", many, "--days", "365"}, t.path(),
      {"TZ=UTC", std::string("PELNA_STATS_NOW=") + kNow});
  EXPECT_EQ(starved.status, 1) << starved.err;
  EXPECT_EQ(starved.err.rfind("pelna-stats: " + many + ": ", 0), 0u) << starved.err;
  EXPECT_NE(starved.err.find("out of memory"), std::string::npos) << starved.err;
  EXPECT_EQ(std::count(starved.err.begin(), starved.err.end(), '\n'), 1) << starved.err;

  // The last of the invented tags is found by its exact name, with its one message. This shows
  // that nothing was dropped on the way to keep within the memory.
  const ProgramResult one = stats({"--db", many, "--days", "3660", "--area", "INVENTED.99999"});
  EXPECT_NE(one.out.find("\nINVENTED.99999        1     0.0      1       0 2026-12-20 2026-12-20 "), std::string::npos)
      << one.out;
}

TEST_F(StatsTest, PostLeavesAMessageThatCrashmailSendsAndPelnaFollows) {
  REQUIRE_TOOL(testing::kCrashmail);
  const testing::Tosser node(t.at("node"), false, "", {});
  const testing::MailDir mail(t);
  const std::string netmail = node.root() + "/msg/netmail";
  // The directory has the numbers 1 and 4. The post must become 5, one more than the highest, and
  // not fill the gap at 2.
  t.write("node/msg/netmail/1.msg", "high water mark");
  t.write("node/msg/netmail/4.msg", std::string(190, '\0'));

  // --config names the settings by their path, as the program runs in a directory that has none.
  const ProgramResult r = stats({"--post", netmail, "--config", mail.root + "/PELNA.CFG"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "pelna-stats: estadisticas en " + netmail + "/5.msg\n");
  const std::string message = t.read("node/msg/netmail/5.msg");
  ASSERT_GT(message.size(), 200u);
  EXPECT_EQ(field(message, 0, 36), testing::kReportSender);
  EXPECT_EQ(field(message, 36, 36), testing::kUser);
  EXPECT_EQ(field(message, 72, 72), "Estad\xA1sticas de tr\xA0" "fico de las \xA0reas de ECHOMAIL.");
  EXPECT_EQ(field(message, 144, 20), "24 Dec 26  12:00:00");
  EXPECT_EQ(message.substr(166, 4), std::string("\xC8\0\xC8\0", 4));  // node 200, twice
  EXPECT_EQ(message.substr(186, 2), std::string("\x01\x01", 2));  // Private and Local
  // The text starts right after the header, at 190, with the kludge lines. Each opens with the
  // control byte 1 and ends in a CR.
  EXPECT_EQ(message.substr(190, 10), "\x01TOPT 0\r\x01" "F");
  EXPECT_EQ(message.back(), '\0');
  // Takes the text without the two kludge lines, which have 8 bytes each, and without the NUL at
  // the very end.
  const std::string text = message.substr(190 + 16, message.size() - 190 - 16 - 1);
  EXPECT_EQ(text.substr(0, 48), "Trafico del 2026-11-25 al 2026-12-24 (30 dias)\r\n");
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size(); ++lines) {
    const std::size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    const std::string line = text.substr(at, end - at);
    // The table has to fit a screen of 80 columns, so each line is measured. The first line to
    // break this rule is shown with the failure.
    EXPECT_LE(line.size(), 79u) << line;
    for (const char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
    at = end + 2;
  }
  EXPECT_GT(lines, 15u);
  // The posted table has no column for the days, because it would make the lines too wide. The
  // days come in a chart below it, drawn in ASCII: 3, 4 and 4 messages are a star and two at
  // signs, and the blank before the bar is the 24th.
  EXPECT_NE(text.find("\r\nLINUX.DEVELOPMENT.B        2     0.1      2       0 2026-12-21 2026-12-23\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\nFIDOTEST.DAILY      |                          *@@ |\r\n"), std::string::npos) << text;

  // Marked Local, as a mail reader marks what it writes, crashmail's SCAN sends it as written.
  const ProgramResult scan = node.crashmail({"SCAN"});
  ASSERT_EQ(scan.status, 0) << scan.out;
  const std::string log = testing::Tosser::readFile(node.root() + "/crashmail.log");
  const std::string want = "REPORT|" + field(message, 0, 36) + "|2:5020/200|" + testing::kUser + "|2:5020/200|" +
                           field(message, 72, 72) + "|" + field(message, 144, 20);
  EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;

  // pelna's next report, in the same netmail directory, takes the next number.
  const auto highestIn = [&] {
    unsigned long highest = 0;
    // strtoul() reads the number at the start of a name and gives 0 for a name without one, so
    // other files in the directory do not matter.
    for (const std::string& name : t.list("node/msg/netmail")) highest = std::max(highest, std::strtoul(name.c_str(), nullptr, 10));
    return highest;
  };
  // Counted after the SCAN, so that the next number is right even if the scan has added a message.
  const unsigned long before = highestIn();
  EXPECT_GE(before, 5u);
  // pelna's settings are written anew with its netmail directory set to that of the node. Both
  // programs then number their messages in one place, and neither may take a number that the other
  // has used.
  std::string config = testing::configText({.node = "200", .netmail = netmail + "/", .unpack = "true"});
  std::ofstream(mail.root + "/PELNA.CFG", std::ios::binary) << config;
  t.write("mail/2c660001.pkt", testing::packet({testing::packedMessage("All", "AREA:UNO\rhola\r")}));
  const ProgramResult pass = mail.run();
  ASSERT_EQ(pass.status, 0) << pass.out << pass.err;
  EXPECT_EQ(highestIn(), before + 1);
  const std::string report = t.read("node/msg/netmail/" + std::to_string(before + 1) + ".msg");
  EXPECT_EQ(field(report, 72, 72), "Informe de \xA0reas de ECHOMAIL que han recibido mensajes.");
  EXPECT_EQ(field(t.read("node/msg/netmail/5.msg"), 72, 72), field(message, 72, 72)) << "never written over";
}

TEST_F(StatsTest, PostAreaLeavesEchomailThatCrashmailsScanSendsIntoTheEcho) {
  REQUIRE_TOOL(testing::kCrashmail);
  // The node's echo area PELNA.STATS, kept as *.MSG and exported to its uplink.
  const testing::Tosser node(t.at("node"), false, "", {"PELNA.STATS"});
  std::string prefs = testing::Tosser::readFile(node.root() + "/prefs");
  const std::string areaLine = "AREA \"PELNA.STATS\" 2:5020/200.0 MSG \"" + node.areaDir("PELNA.STATS") + "\"\n";
  ASSERT_NE(prefs.find(areaLine), std::string::npos) << prefs;
  // The EXPORT line has to stand directly after the line of its area, since crashmail applies it
  // to the area named last. Without it the SCAN would have no link to send the message to.
  prefs.insert(prefs.find(areaLine) + areaLine.size(), "EXPORT 2:5020/100.0\n");
  std::ofstream(node.root() + "/prefs") << prefs;
  const testing::MailDir mail(t);
  const std::string area = node.areaDir("PELNA.STATS");
  // Number 1 is taken by the high water mark that crashmail keeps in an echo area, so the post
  // gets 2.
  t.write("node/msg/PELNA_STATS/1.msg", "high water mark");

  const ProgramResult r = stats({"--post-area", "PELNA.STATS", area, "--config", mail.root + "/PELNA.CFG"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "pelna-stats: estadisticas en PELNA.STATS: " + area + "/2.msg\n");
  const std::string message = testing::Tosser::readFile(area + "/2.msg");
  ASSERT_GT(message.size(), 200u);
  EXPECT_EQ(field(message, 0, 36), testing::kReportSender);
  EXPECT_EQ(field(message, 36, 36), "All");
  EXPECT_EQ(field(message, 72, 72), "Estad\xA1sticas de tr\xA0" "fico de las \xA0reas de ECHOMAIL.");
  // Echomail is for everyone, so Private is not set as it is in a netmail. Local has to be, or the
  // scan would pass the message by.
  EXPECT_EQ(message.substr(186, 2), std::string("\0\x01", 2));  // Local alone
  const std::string text = message.substr(190, message.size() - 190 - 1);
  // The serial number of the MSGID is not fixed, so eight hex digits are accepted. The heading of
  // the table must follow at once, with no other kludge between them.
  EXPECT_TRUE(std::regex_search(text, std::regex("^\x01MSGID: 5020/200 [0-9a-f]{8}\rTrafico del 2026-11-25 al 2026-12-24 \\(30 dias\\)\r")))
      << text;
  EXPECT_NE(text.find("\rFIDOTEST.DAILY      |                          *@@ |\r"), std::string::npos) << text;
  // The tear line and the origin line have to be the last two lines of an echo message, so the end
  // of the text is compared and not just searched.
  const std::string end = "\r--- pelna-stats " + std::string(kVersion) + "\r * Origin: PELNA (5020/200)\r";
  ASSERT_GT(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
  EXPECT_EQ(text.find("AREA:"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos) << "lines end in a CR alone";
  EXPECT_EQ(text.find("\x01TOPT"), std::string::npos);

  // crashmail's SCAN sends it into the echo, to the area's link: a packet for 2:5020/100
  // with the AREA line the tosser adds, and the message in it as written.
  const ProgramResult scan = node.crashmail({"SCAN"});
  ASSERT_EQ(scan.status, 0) << scan.out;
  std::string packets, names;
  // Collects the packets from the whole node and their names. The match below then proves that
  // there is one packet only and that it lies in the directory where crashmail builds them.
  for (const auto& e : std::filesystem::recursive_directory_iterator(node.root())) {
    if (e.is_regular_file() && e.path().extension() == ".pkt") {
      packets += testing::Tosser::readFile(e.path().string());
      names += e.path().string() + "\n";
    }
  }
  EXPECT_TRUE(std::regex_match(names, std::regex(node.root() + "/packet/[0-9a-f]{8}\\.pkt\n"))) << names;
  EXPECT_NE(packets.find("AREA:PELNA.STATS\r\x01MSGID: 5020/200 "), std::string::npos) << scan.out;
  EXPECT_NE(packets.find("\rFIDOTEST.DAILY      |                          *@@ |\r"), std::string::npos) << scan.out;
  // The SEEN-BY line is the tosser's and comes directly after the origin line. Anything that the
  // post had left behind its origin would stand between them.
  EXPECT_NE(packets.find("\r * Origin: PELNA (5020/200)\rSEEN-BY: "), std::string::npos) << scan.out;
  const std::string scanned = testing::Tosser::readFile(area + "/2.msg");
  EXPECT_NE(scanned[186] & 0x08, 0) << "marked Sent by the scan";
}

TEST_F(StatsTest, PostKilledAtAnyMomentLeavesNoPartOfAMessage) {
  // Killed before and after each call that changes a file in the netmail directory, the
  // post leaves its whole message under its number, or no message at all.
  t.write("PELNA.CFG", testing::configText());
  t.mkdir("whole");
  // A post that runs to its end gives the bytes that every other message in this test is compared
  // with. The clock is fixed by stats(), so the posts do not differ in their dates.
  ASSERT_EQ(stats({"--post", "whole"}).status, 0);
  const std::string whole = t.read("whole/2.msg");
  int killed = 0, none = 0, placed = 0;
  for (int at = 1; at < 50; ++at) {
    for (const bool after : {false, true}) {
      SCOPED_TRACE("killed " + std::string(after ? "after" : "before") + " call " + std::to_string(at));
      // Every kill has a directory of its own, as a file left behind by one run could change the
      // number that the next one takes.
      const std::string dir = "netmail-" + std::to_string(at) + (after ? "a" : "b");
      t.mkdir(dir);
      // The library loaded through LD_PRELOAD counts the calls on files below the given path and
      // kills the program at the call with this number, before it or, with the variable added
      // below, after it.
      std::vector<std::string> env{std::string("LD_PRELOAD=") + PELNA_KILL_SHIM, "PELNA_KILL_FILE=" + t.at(dir),
                                   "PELNA_KILL_AT=" + std::to_string(at)};
      if (after) env.push_back("PELNA_KILL_AFTER=1");
      const ProgramResult r = stats({"--post", dir}, env);
      std::vector<std::string> messages;
      for (const std::string& name : t.list(dir)) {
        // Only names that end in .msg count as messages. A killed run may leave a scratch file
        // under another name, which no mail program reads.
        if (name.size() > 4 && name.substr(name.size() - 4) == ".msg") messages.push_back(name);
      }
      if (messages.empty()) {
        ++none;
      } else {
        EXPECT_EQ(messages, std::vector<std::string>{"2.msg"});
        EXPECT_EQ(t.read(dir + "/2.msg"), whole) << "a message is whole or not there";
        ++placed;
      }
      // A status of 128 plus SIGKILL, 137, means that the kill took place. Any other means that
      // the program made fewer calls than this number and reached its end, so it must have
      // succeeded and cleaned up.
      if (r.status != 128 + SIGKILL) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(messages.size(), 1u);
        EXPECT_EQ(t.list(dir).size(), 1u) << "no scratch file left behind";
        // The break leaves only the inner loop, so the counter is set to its limit to end the
        // outer one too.
        at = 50;
        break;
      }
      ++killed;
    }
  }
  ::testing::Test::RecordProperty("killed", killed);
  ::testing::Test::RecordProperty("none", none);
  ::testing::Test::RecordProperty("placed", placed);
  // Kills came both before the message was placed and after.
  EXPECT_GE(killed, 4);
  // These lower bounds keep the test from passing on nothing: if the library were not loaded, the
  // first run would end normally and no kill would be counted.
  EXPECT_GE(none, 3);
  EXPECT_GE(placed, 2);
}

TEST_F(StatsTest, PostNeverOverAMessageAndReadsPelnaCfgOfTheCurrentDirectory) {
  t.write("PELNA.CFG", testing::configText());
  t.mkdir("netmail");
  // The name is in capitals, as a DOS program would write it. It has to count as number 2 although
  // Linux would allow a 2.msg beside it, and so the post becomes 3.msg.
  t.write("netmail/2.MSG", "x");
  const ProgramResult r = stats({"--post", "netmail", "--csv", "--days", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The line that tells where the message went must not be mixed into the CSV, or a program
  // reading it would take that line for a row.
  EXPECT_EQ(r.out.rfind("period,area,kind,messages,for_you,bytes,dupes\n", 0), 0u) << "the CSV alone on standard output";
  EXPECT_EQ(t.read("netmail/2.MSG"), "x");
  ASSERT_TRUE(t.exists("netmail/3.msg"));
  EXPECT_EQ(field(t.read("netmail/3.msg"), 36, 36), "Jane Doe");

  // Missing settings and a missing directory are both errors with a message. The program does not
  // make up a recipient or create the directory.
  const ProgramResult noConfig = stats({"--post", "netmail", "--config", "NONE.CFG"});
  EXPECT_EQ(noConfig.status, 1);
  EXPECT_NE(noConfig.err, "");
  const ProgramResult noDir = stats({"--post", "nowhere"});
  EXPECT_EQ(noDir.status, 1);
  EXPECT_NE(noDir.err, "");
}

}  // namespace
}  // namespace pelna
