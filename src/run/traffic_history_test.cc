// The traffic a pass records in the history: three days of passes over two links that bring
// the same messages, some without a MSGID, a robot that posts the same text each day, an
// Origin line with two addresses in parentheses and a damaged packet, run through runPelna
// on the in-memory platform; the tables read back with SQL.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/little_endian.h"
#include "history/sqlite.h"
#include "run/pass_history.h"
#include "run/run.h"
#include "testing/dos_commands.h"
#include "testing/history_fixture.h"
#include "testing/memory_platform.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::rowsOf;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kDec20 = 1797724800;  // 2026-12-20 00:00 UTC, day 20807

// A 58-byte packet header with `words` (offset, value) set, every other byte 0.
std::string packetHeader(std::initializer_list<std::pair<std::size_t, unsigned>> words) {
  std::string h(58, '\0');
  for (const auto& [at, value] : words) h.replace(at, 2, littleEndianBytes(value, 2));
  return h;
}

// Link A: a type 2+ packet of the point 2:5020/100.7 (its net in the aux net field).
const std::string kLinkA = packetHeader(
    {{0, 100}, {18, 2}, {20, 0xffff}, {22, 5020}, {34, 2}, {38, 5020}, {40, 0x0100}, {44, 0x0001}, {46, 2}, {50, 7}});
// Link B: a plain type 2 packet of 2:463/68, its zone at offset 34.
const std::string kLinkB = packetHeader({{0, 68}, {18, 2}, {20, 463}, {34, 2}});

std::string message(const std::string& from, const std::string& to, const std::string& subject, const std::string& date,
                    const std::string& text) {
  std::string m = testing::bytes({2, 0, 1, 0, 100, 0, 0x9C, 0x13, 0x9C, 0x13, 0, 0, 0, 0});
  return m + date + '\0' + to + '\0' + from + '\0' + subject + '\0' + text + '\0';
}

const std::string kDate1 = "20 Dec 26  05:00:00", kDate2 = "21 Dec 26  05:00:00", kDate3 = "22 Dec 26  05:00:00";

// The messages, each as it comes from one link or the other: only SEEN-BY and PATH differ.
std::string a1(const std::string& via) {
  return message("Joe Bloggs", "All", "Hola", kDate1,
                 "AREA:FIDO.ES\r\x01MSGID: 2:5020/1 00000001\rHola a todos.\r * Origin: Joe's BBS (2:5020/1)\r"
                 "SEEN-BY: " + via + "\r\x01PATH: " + via + "\r");
}
std::string a2(const std::string& via) {
  return message("Ann Example", "Joe Bloggs", "Re: Hola", kDate1,
                 "AREA:FIDO.ES\rHola, Joe.\r * Origin: Ann's Place (was 2:5030/1) (2:463/68.1)\r"
                 "SEEN-BY: " + via + "\r\x01PATH: " + via + "\r");
}
std::string robot(const std::string& date) {
  return message("Robot", "All", "Daily statistics", date, "AREA:FIDO.ES\rNo news.\r * Origin: Robot (2:5020/2)\r");
}
std::string b1(const std::string& via) {
  return message("Ivan", "Jane Doe", "Nodelist", kDate1,
                 "AREA:R50.SYSOP\r\x01MSGID: 2:463/68 00000002\rSegment sent.\r * Origin: Ivan (2:463/68)\r"
                 "SEEN-BY: " + via + "\r");
}
const std::string kNetmail = message("Joe Bloggs", "Jane Doe", "Private", kDate2,
                                     "\x01MSGID: 2:5020/1 00000003\r\x01Via 2:463/68 @20261221.050000\rHi Jane.\r");
std::string c1(const std::string& via) {
  return message("Ann Example", "All", "Question", kDate3,
                 "AREA:R50.SYSOP\rWho runs 2:5020/100?\r * Origin: Point (2:5020/100.7)\rSEEN-BY: " + via + "\r");
}
const std::string kC2 = message("Joe Bloggs", "All", "Answer", kDate3,
                                "AREA:FIDO.ES\r\x01MSGID: 2:5020/1 00000004\rI do.\r");

std::string packetOf(const std::string& header, const std::vector<std::string>& messages) {
  std::string p = header;
  for (const std::string& m : messages) p += m;
  return p + std::string(2, '\0');
}

struct TrafficPass {
  std::int64_t started;
  std::vector<std::string> packets;  // in the order listed
  int status = 0;                    // the run's exit status
};

const std::vector<TrafficPass>& trafficPasses() {
  static const std::vector<TrafficPass> passes = {
      {kDec20 + 6 * 3600,
       {packetOf(kLinkA, {a1("5020/100"), a2("5020/100"), robot(kDate1)}),
        packetOf(kLinkB, {a1("463/68"), a2("463/68"), b1("463/68")})}},
      {kDec20 + kDay + 6 * 3600,
       {packetOf(kLinkB, {a1("463/68"), robot(kDate2), kNetmail}), packetOf(kLinkA, {b1("5020/100")})}},
      {kDec20 + 2 * kDay + 23 * 3600 + 59 * 60 + 59,  // the day is the pass's start's, not its end's
       {packetOf(kLinkA, {c1("5020/100")}), packetOf(kLinkB, {c1("463/68")}),
        // damaged: its second message ends inside its header; the first one counts
        kLinkA + kC2 + testing::bytes({2, 0}) + std::string(32, 'x') + "Jane"},
       3},
  };
  return passes;
}

// One mail directory on the fakes, its files kept from one pass to the next.
struct MailDirectory {
  testing::FakePlatform fake;
  MailDirectory() {
    fake.files.put("PELNA.CFG", testing::configText({.user = testing::kHistoryUser, .unpack = "unpack"}));
    fake.files.directories.insert("NETMAIL");
    fake.commands.onRun = [this](const std::string& line) { testing::actOutDosCommand(fake.files, line); };
  }
  int pass(const HistorySetting& history, const TrafficPass& pass) {
    for (std::size_t p = 0; p < pass.packets.size(); ++p) {
      std::string name = "P";
      name += std::to_string(p);
      fake.files.put(name + ".PKT", pass.packets[p]);
    }
    fake.clock.utc = pass.started;
    fake.clock.reading = testing::utcReading(pass.started);
    fake.console.shown.clear();
    return runPelna(fake.platform, history);
  }
  std::string files() const {
    std::string all;
    for (const auto& [name, bytes] : fake.files.files) all += name + "\n" + bytes + "\n";
    return all;
  }
};

TEST(TrafficHistory, ThreeDaysOverTwoLinksAreRecordedRowForRow) {
  testing::TempDir dir;
  const std::string path = dir.at("h.sqlite");
  MailDirectory withHistory, without;
  for (const TrafficPass& pass : trafficPasses()) {
    SCOPED_TRACE(pass.started);
    const int status = withHistory.pass({path, "/srv/ftn", std::chrono::milliseconds(0)}, pass);
    EXPECT_EQ(status, pass.status);
    EXPECT_EQ(without.pass({}, pass), pass.status);
    EXPECT_EQ(withHistory.fake.console.shown, without.fake.console.shown);
    EXPECT_EQ(withHistory.files(), without.files());
  }
  EXPECT_EQ(withHistory.fake.console.logged.find("history"), std::string::npos) << withHistory.fake.console.logged;

  EXPECT_EQ(rowsOf(path,
                   "SELECT day, kind, CAST(tag AS TEXT), zone || ':' || net || '/' || node || '.' || point, messages, "
                   "bytes, dupes FROM day_link JOIN area_name ON area_name.id = area_id "
                   "ORDER BY day, kind, tag, zone, net, node, point"),
            (std::vector<std::string>{
                // day  | kind | tag | link | messages | bytes | dupes
                "20807 | echo | FIDO.ES | 2:463/68.0 | 2 | 220 | 2",
                "20807 | echo | FIDO.ES | 2:5020/100.7 | 3 | 278 | 0",
                "20807 | echo | R50.SYSOP | 2:463/68.0 | 1 | 98 | 0",
                "20808 | echo | FIDO.ES | 2:463/68.0 | 2 | 165 | 1",
                "20808 | echo | R50.SYSOP | 2:5020/100.7 | 1 | 100 | 1",
                "20808 | netmail | NETMAIL | 2:463/68.0 | 1 | 66 | 0",
                "20809 | echo | FIDO.ES | 2:5020/100.7 | 1 | 45 | 0",
                "20809 | echo | R50.SYSOP | 2:463/68.0 | 1 | 84 | 1",
                "20809 | echo | R50.SYSOP | 2:5020/100.7 | 1 | 86 | 0",
            }));
  EXPECT_EQ(rowsOf(path,
                   "SELECT day, kind, CAST(tag AS TEXT), CAST(name AS TEXT), messages FROM day_poster "
                   "JOIN area_name ON area_name.id = area_id JOIN poster ON poster.id = poster_id "
                   "ORDER BY day, kind, tag, name"),
            (std::vector<std::string>{
                "20807 | echo | FIDO.ES | Ann Example | 2",
                "20807 | echo | FIDO.ES | Joe Bloggs | 2",
                "20807 | echo | FIDO.ES | Robot | 1",
                "20807 | echo | R50.SYSOP | Ivan | 1",
                "20808 | echo | FIDO.ES | Joe Bloggs | 1",
                "20808 | echo | FIDO.ES | Robot | 1",
                "20808 | echo | R50.SYSOP | Ivan | 1",
                "20808 | netmail | NETMAIL | Joe Bloggs | 1",
                "20809 | echo | FIDO.ES | Joe Bloggs | 1",
                "20809 | echo | R50.SYSOP | Ann Example | 2",
            }));
  EXPECT_EQ(rowsOf(path,
                   "SELECT day, kind, CAST(tag AS TEXT), zone || ':' || net, messages FROM day_origin "
                   "JOIN area_name ON area_name.id = area_id ORDER BY day, kind, tag, zone, net"),
            (std::vector<std::string>{
                "20807 | echo | FIDO.ES | 2:463 | 2",  // the last of the Origin line's two addresses
                "20807 | echo | FIDO.ES | 2:5020 | 3",
                "20807 | echo | R50.SYSOP | 2:463 | 1",
                "20808 | echo | FIDO.ES | 2:5020 | 2",
                "20808 | echo | R50.SYSOP | 2:463 | 1",
                "20808 | netmail | NETMAIL | 2:5020 | 1",  // no Origin line: the MSGID's address
                "20809 | echo | FIDO.ES | 2:5020 | 1",
                "20809 | echo | R50.SYSOP | 2:5020 | 2",
            }));
  // a1, a2 and each day's robot message; b1; c1 and c2 (of the damaged packet); the netmail.
  EXPECT_EQ(rowsOf(path,
                   "SELECT kind, CAST(tag AS TEXT), last_day, count(*) FROM dupe_key "
                   "JOIN area_name ON area_name.id = area_id GROUP BY kind, tag, last_day ORDER BY kind, tag, last_day"),
            (std::vector<std::string>{
                "echo | FIDO.ES | 20807 | 2",
                "echo | FIDO.ES | 20808 | 2",
                "echo | FIDO.ES | 20809 | 1",
                "echo | R50.SYSOP | 20808 | 1",
                "echo | R50.SYSOP | 20809 | 1",
                "netmail | NETMAIL | 20808 | 1",
            }));
  // The report counts every message, dupes among them, as the traffic does.
  EXPECT_EQ(rowsOf(path, "SELECT (SELECT sum(messages) FROM pass), (SELECT sum(messages) FROM day_link)"),
            (std::vector<std::string>{"13 | 13"}));
}

TEST(TrafficHistory, AKeyOlderThanTheWindowIsNoDupeAndIsDeleted) {
  testing::TempDir dir;
  const std::string path = dir.at("h.sqlite");
  MailDirectory mailDir;
  const HistorySetting history{path, "/srv/ftn", std::chrono::milliseconds(0), 2};
  const struct {
    std::int64_t day;  // after day 20807
    std::string packet;
    std::vector<std::string> links;  // day | link | messages | dupes, of that day
    std::vector<std::string> keys;   // last_day | keys
  } cases[] = {
      {0, packetOf(kLinkA, {a1("5020/100"), robot(kDate1)}), {"20807 | 2:5020/100.7 | 2 | 0"}, {"20807 | 2"}},
      {1, packetOf(kLinkB, {a1("463/68")}), {"20808 | 2:463/68.0 | 1 | 1"}, {"20807 | 1", "20808 | 1"}},
      // two days on a1 was last seen on day 20808, the robot's on 20807: a1 is no dupe, and
      // the robot's key, past the window, is gone
      {3, packetOf(kLinkA, {a1("5020/100")}), {"20810 | 2:5020/100.7 | 1 | 0"}, {"20810 | 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    ASSERT_EQ(mailDir.pass(history, {kDec20 + c.day * kDay + 3600, {c.packet}}), 0);
    EXPECT_EQ(rowsOf(path, "SELECT day, zone || ':' || net || '/' || node || '.' || point, messages, dupes "
                           "FROM day_link WHERE day = " + std::to_string(20807 + c.day)),
              c.links);
    EXPECT_EQ(rowsOf(path, "SELECT last_day, count(*) FROM dupe_key GROUP BY last_day ORDER BY last_day"), c.keys);
  }
}

TEST(TrafficHistory, DupeDaysSetting) {
  const struct {
    const char* setting;
    std::optional<int> want;
  } cases[] = {
      {nullptr, 14}, {"", 14}, {"1", 1}, {"30", 30}, {"3660", 3660},
      {"0", std::nullopt}, {"3661", std::nullopt}, {"-1", std::nullopt}, {"7d", std::nullopt}, {"999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
    EXPECT_EQ(historyDupeDays(c.setting), c.want);
  }
}

}  // namespace
}  // namespace pelna
