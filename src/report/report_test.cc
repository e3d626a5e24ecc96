/*
 * Tests the report from single table lines up to whole stored messages. The table tests compare
 * what the screen shows with what the file holds, which differ in line ends and in how a long
 * heading breaks. The message tests write a full report into a memory file system and then check
 * bytes at fixed header offsets, the kludge lines and the text after the 190-byte header.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/memory_platform.h"
#include "testing/stored_message.h"
#include "testing/test_support.h"
#include "dos/cp437.h"
#include "report/report_message.h"
#include "report/report_table.h"

namespace pelna {
namespace {

// Number texts of positive values begin with a blank, so 3 is " 3" padded to 20 characters. The
// overflow and exponent rows show that a long name is cut to 13 and that 12345678 comes out with
// seven digits.
TEST(ReportTable, Lines) {
  struct {
    const char* name;
    AreaRow row;
    const char* want;
  } rows[] = {
      {"netmail 3 and 2", {"NETMAIL (CO)", 3, 2}, "NETMAIL (CO) - 3                  - 2"},
      {"13 characters", {"ABCDEFGHIJKLM", 1, 0}, "ABCDEFGHIJKLM- 1                  - 0"},
      {"overflow text cut", {kOverflowName, 7, 1}, "-HAY MAS AREA- 7                  - 1"},
      {"empty name", {"", 1, 1}, "             - 1                  - 1"},
      {"exponent form fits", {"BIG", 12345678, 0}, "BIG          - 1.234568E+07       - 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(areaRowLine(row.row), row.want);
  }
  // The row count loses its leading blank but the other totals keep theirs: "3" and 13 blanks fill
  // 14 columns, then " 25" and 18 blanks fill 21.
  EXPECT_EQ(totalsLine(3, 25, 3), std::string("3").append(13, ' ').append(" 25").append(18, ' ').append(" 3"));
  EXPECT_EQ(totalsLine(1, 1, 1), std::string("1").append(13, ' ').append(" 1").append(19, ' ').append(" 1"));
  // The count and its blanks take 14 columns here too, and the fifteenth character is the leading
  // blank of " 5".
  EXPECT_EQ(totalsLine(1001, 5, 0).substr(0, 15), "1001           ");
}

struct TableTest : ::testing::Test {
  // Declared first because the slot and the screen are built from its parts, and members are
  // initialised in the order they are declared.
  testing::FakePlatform fake;
  FileSlot slot{fake.files};
  Screen screen{fake.console};
  AreaTable areas;
  std::string writeTable(const Text& user) {
    slot.openForOutput("T.MSG");
    writeReportTable(screen, slot, user, areas);
    slot.close();
    // The file was opened as T.MSG but is looked up in lower case, the spelling under which it is
    // stored.
    return fake.files.get("t.msg");
  }
};

TEST_F(TableTest, ScreenAndFileGetTheSameLines) {
  areas.netmail = AreaRow{"NETMAIL (CO)", 3, 2};
  areas.areas = {{"ONE", 20, 1}, {"TWO", 2, 0}};
  const std::string file = writeTable("Jane Doe");
  const std::string want =
      "Area         - Mensajes recibidos - Mensajes para Jane Doe\n"
      "-------------+--------------------+-----------------------\n"
      "NETMAIL (CO) - 3                  - 2\n"
      "ONE          - 20                 - 1\n"
      "TWO          - 2                  - 0\n"
      "-------------+--------------------+-----------------------\n"
      "3              25                   3\n";
  EXPECT_EQ(fake.console.shown, want);
  std::string crlf;
  // The console ends a line with a bare LF and the file with CR LF, so the expected text is
  // converted before comparing.
  for (char c : want) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(file, crlf);
}

TEST_F(TableTest, EmptyUserName) {
  const std::string file = writeTable("");
  // 104 is two lines of 50 characters with their CR LF; an empty name adds nothing to the heading
  // or to the rule.
  EXPECT_EQ(file.substr(0, 104), std::string(kTableHead) + "\r\n" + kTableRule + "\r\n");
}

TEST_F(TableTest, LongUserNameStartsANewScreenLine) {
  const std::string user(36, 'u');
  const std::string file = writeTable(user);
  EXPECT_EQ(file.substr(0, 88), std::string(kTableHead) + user + "\r\n");
  // The heading and a name of 36 make 86 characters, more than the 80 of a screen line, so the
  // name moves whole to the next line. This rests on the two being written as separate pieces. In
  // the file they stay on one line.
  EXPECT_EQ(fake.console.shown.substr(0, 51 + 37 + 51 + 37),
            std::string(kTableHead) + "\n" + user + "\n" + kTableRule + "\n" + std::string(36, '-') + "\n");
  fake.console.shown.clear();
  slot.openForOutput("U.MSG");
  // A name of 30 fills the line to exactly 80 characters and is not moved; the 81st character is
  // the line end.
  writeReportTable(screen, slot, std::string(30, 'u'), areas);
  EXPECT_EQ(fake.console.shown.substr(0, 81), std::string(kTableHead) + std::string(30, 'u') + "\n");
}

TEST(ReportMessage, DateField) {
  EXPECT_EQ(messageDate("03-07-1995", "14:05:09"), "07 Mar 95  14:05:09");
  EXPECT_EQ(messageDate("12-31-2000", "24:00:00"), "31 Dec 00  24:00:00");
  // Month 13 lies just past the table's last slot, 12, and the checked access throws.
  EXPECT_THROW(messageDate("13-01-2000", "00:00:00"), std::out_of_range);
}

// A clock that moves on at each reading: the report at midnight takes its date and its time
// from one of them.
TEST(ReportMessage, DateAndTimeComeFromOneReading) {
  struct MovingClock : Clock {
    std::vector<ClockReading> readings{{2026, 12, 31, 23, 59, 59, 0}, {2027, 1, 1, 0, 0, 0, 0}};
    std::size_t taken = 0;
    // The last reading repeats once the list is used up, so a surplus call shows as a wrong count
    // below and not as an exception.
    ClockReading now() override { return readings.at(std::min(taken++, readings.size() - 1)); }
    std::int64_t utcSeconds() override { return 0; }
  } clock;
  testing::FakePlatform fake;
  FileSlot slot{fake.files};
  Screen screen{fake.console};
  // The first three values are the net, the node and the point, in that order.
  const SiteConfig config{"5020", "100", "0", "Jane Doe", "", "", ""};
  AreaTable areas;
  slot.openForNewOutput("R.MSG");
  writeReportMessage(slot, screen, clock, {config, areas});
  // The field is 20 bytes wide: 19 characters of date and time, then one NUL of padding.
  EXPECT_EQ(fake.files.get("r.msg").substr(144, 20), std::string("31 Dec 26  23:59:59") + '\0');
  EXPECT_EQ(clock.taken, 1u);
}

// The Opus fields at 176-183: zones 0, both points the configured point number as the net and
// node numbers are read, 0 where that reading fails or is negative; never a failure.
TEST(ReportMessage, OpusAddressFieldsAgreeWithTheKludges) {
  // The header holds the point as a rounded number while the kludge repeats the configured text.
  // 2.5 becomes 2 and 3.5 becomes 4, each going to the even neighbour, so a reader that stops at
  // the digits before the dot agrees with the first but not the second. 40000 is beyond 16 bits
  // and is stored as 0.
  struct {
    const char* point;
    int want;
    bool kludgeAgrees;  // a plain reader of the kludge's digits sees the same point
  } rows[] = {
      {"0", 0, true},      {"7", 7, true},         {"", 0, true},       {"abc", 0, true},
      {"007", 7, true},    {"32767", 32767, true}, {"-3", 0, false},    {"40000", 0, false},
      {"&H10", 16, false}, {"2.5", 2, true},       {"3.5", 4, false},   {"1e3", 1000, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.point);
    testing::FakePlatform fake;
    FileSlot slot{fake.files};
    Screen screen{fake.console};
    const SiteConfig config{"5020", "100", row.point, "Jane Doe", "", "", ""};
    AreaTable areas;
    slot.openForNewOutput("R.MSG");
    writeReportMessage(slot, screen, fake.clock, {config, areas});
    const std::string bytes = fake.files.get("r.msg");
    EXPECT_EQ(bytes.substr(176, 4), std::string(4, '\0'));
    const testing::StoredMessage m = testing::readStoredMessage(bytes);
    EXPECT_EQ(m.destZone, 0);
    EXPECT_EQ(m.origZone, 0);
    EXPECT_EQ(m.destPoint, row.want);
    EXPECT_EQ(m.origPoint, row.want);
    EXPECT_EQ(m.destNode, 100);
    EXPECT_EQ(m.origNet, 5020);
    EXPECT_EQ(testing::kludge(m, "TOPT"), row.point);
    EXPECT_EQ(testing::kludge(m, "FMPT"), row.point);
    // An empty text from addressConflict means that the header and the kludges give the same
    // address; otherwise it is printed if the check fails.
    EXPECT_EQ(testing::addressConflict(m).empty(), row.kludgeAgrees) << testing::addressConflict(m);
  }
}

// A tag a remote sends is shown as it is, but stored with its control bytes as '?': no line
// of the table can be a kludge, an escape sequence or a bell for the mail reader.
TEST(ReportMessage, AreaTagsAreStoredWithoutControlBytes) {
  // Each control byte becomes exactly one '?', so the stored tag keeps its length and the columns
  // after it stay in place.
  struct {
    const char* name;
    Text tag;
    Text stored;  // the row's name as the message holds it
  } rows[] = {
      {"a forged kludge", "\x01TOPT 123", "?TOPT 123"},
      {"ESC, BEL and DEL", "A\x1b[2J\x07\x7f", "A?[2J??"},
      {"CP437 letters stay", "\x80REA\xA0", "\x80REA\xA0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::FakePlatform fake;
    FileSlot slot{fake.files};
    Screen screen{fake.console};
    const SiteConfig config{"5020", "100", "0", "Jane Doe", "", "", ""};
    AreaTable areas;
    tallyArea(areas, row.tag, false);
    slot.openForNewOutput("R.MSG");
    writeReportMessage(slot, screen, fake.clock, {config, areas});
    const std::string text = fake.files.get("r.msg").substr(190);
    // The expected row is built from the stored name and the tallied counts, with a line end on
    // both sides so that only a whole line matches.
    EXPECT_NE(text.find("\r\n" + areaRowLine({row.stored, areas.areas[0].received, areas.areas[0].forUser}) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("\x01", 1), text.find("\x01" "FMPT")) << "the two kludges of the system's own only";
    // The console keeps its text as UTF-8, so the CP437 row is converted before it is searched
    // for.
    EXPECT_NE(fake.console.shown.find(cp437ToUtf8(areaRowLine(areas.areas[0]))), std::string::npos) << "shown as sent";
  }
}

}  // namespace
}  // namespace pelna
