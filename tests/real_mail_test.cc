// Real mail as other FidoNet software writes it, and the failures a sysop must hear of: the
// real pelna in temporary mail directories.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/test_support.h"
#include "testing/tosser.h"

namespace pelna {
namespace {

using testing::bytes;
using testing::kUser;
using testing::MailDir;
using testing::packedMessage;
using testing::packet;
using testing::ProgramResult;
using testing::reportRows;
using testing::TempDir;
using Rows = std::map<std::string, testing::TableRow>;

// A first message whose text is cut off after `text`, before any NUL or CR.
std::string cutOff(const std::string& text) {
  const std::string m = packedMessage(kUser, text);
  // 58 filler bytes stand for the packet header, whose content does not matter for counting.
  // Leaving out the message's last byte removes its closing NUL, and the packet's own end is
  // missing too.
  return std::string(58, 'H') + m.substr(0, m.size() - 1);
}

// A text ends at its NUL whether or not a CR came before. A reader that looked only for a CR would
// run from "AREA:TAG" into the next message and lose it. That row has two messages in TAG, both
// for the user, and one netmail for "X", which gives netmail 2 and 1.
TEST(RealMail, TextsEndAtTheirNul) {
  // The counts of a plain FTS-0001 reader: each message once, its text up to its NUL.
  struct {
    const char* name;
    std::string packet;
    int status;
    Rows want;  // the netmail row starts at 1/1
  } rows[] = {
      {"an empty netmail, then an echomail",
       packet({packedMessage(kUser, ""), packedMessage("All", "AREA:FIDO.ES\rhola\r")}), 0,
       {{"NETMAIL (CO)", {2, 2}}, {"FIDO.ES", {1, 0}}}},
      {"an empty text last", packet({packedMessage("All", "AREA:UNO\rx\r"), packedMessage(kUser, "")}), 0,
       {{"NETMAIL (CO)", {2, 2}}, {"UNO", {1, 0}}}},
      {"a short text last", packet({packedMessage("All", "AREA:UNO\rx\r"), packedMessage(kUser, "Hi")}), 0,
       {{"NETMAIL (CO)", {2, 2}}, {"UNO", {1, 0}}}},
      {"a text without CR last", packet({packedMessage(kUser, "AREA:UNO\rx\r"), packedMessage("All", "AREA:TAG")}), 0,
       {{"NETMAIL (CO)", {1, 1}}, {"UNO", {1, 1}}, {"TAG", {1, 0}}}},
      {"AREA:TAG without CR, then another message",
       packet({packedMessage(kUser, "AREA:TAG"), packedMessage(kUser, "AREA:TAG\rhola\r"), packedMessage("X", "hi\r")}), 0,
       {{"NETMAIL (CO)", {2, 1}}, {"TAG", {2, 2}}}},
      {"AREA: then the NUL", packet({packedMessage(kUser, "AREA:"), packedMessage(kUser, "x\r")}), 0,
       {{"NETMAIL (CO)", {2, 2}}, {"", {1, 1}}}},
      {"a text cut off before any NUL or CR", cutOff("AREA:UNO"), 3, {{"NETMAIL (CO)", {1, 1}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    // MailDir sets up the directory "mail" below t, so the packet has to be written there after
    // this line.
    const MailDir mail(t);
    t.write("mail/2c660001.pkt", row.packet);
    const ProgramResult r = mail.run();
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    // A damaged packet still gives a report, here with nothing but the starting netmail row.
    EXPECT_EQ(reportRows(testing::newestReport(mail)), row.want);
    if (row.status == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err, "pelna: 2c660001.pkt: damaged at byte 58: a message's first line runs to the end of the packet; "
                       "kept as 2c660001.bad; 0 messages before the damage counted\n");
    }
  }
}

TEST(RealMail, ConfigurationFromAnyEditor) {
  const std::vector<std::string> lines{"' PELNA.CFG", "5020", "200", "0", kUser, "netmail/", "inbound/", "true"};
  // Puts `end` between the lines and `last` after the final one, so an empty `last` leaves the
  // unpack command without any line end.
  const auto join = [&](const std::string& end, const std::string& last) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + (i + 1 < lines.size() ? end : last);
    return text;
  };
  struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"LF, as Linux editors write", join("\n", "\n")},
      {"CR LF, as MS-DOS editors write", join("\r\n", "\r\n")},
      {"CR alone", join("\r", "")},
      {"a final CR", join("\r", "\r")},
      {"LF without a final one", join("\n", "")},
      {"a mix", "' PELNA.CFG\r\n5020\n200\r0\r\n" + kUser + "\nnetmail/\r\ninbound/\rtrue\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const MailDir mail(t);
    t.write("mail/PELNA.CFG", row.text);
    t.write("mail/a.pkt", packet({packedMessage(kUser, "AREA:UNO\rhola\r")}));
    const ProgramResult r = mail.run();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // An echomail leaves the netmail row at its starting 1 and 1, so these rows show that the user
    // name was read without a stray CR or LF.
    EXPECT_EQ(reportRows(testing::newestReport(mail)), (Rows{{"NETMAIL (CO)", {1, 1}}, {"UNO", {1, 1}}}));
    const std::string report = testing::newestReport(mail);
    // The two point lines follow the 190-byte header, 8 bytes each. A line end read wrongly would
    // shift the values or leave a byte inside the 0.
    EXPECT_EQ(report.substr(190, 16), "\x01TOPT 0\r\x01" "FMPT 0\r");
  }
}

TEST(RealMail, TheFirstReportIs2AndTheTossersHighWaterMarkLeavesIt) {
  REQUIRE_TOOL(testing::kCrashmail);
  TempDir t;
  const MailDir mail(t);
  t.write("mail/a.pkt", packet({packedMessage(kUser, "AREA:UNO\rhola\r")}));
  const ProgramResult r = mail.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // In an empty directory the report takes number 2, which leaves 1.msg free for the mark that
  // crashmail writes later in this test.
  ASSERT_EQ(t.list("mail/netmail"), std::vector<std::string>{"2.msg"});
  const std::string report = t.read("mail/netmail/2.msg");

  // crashmail keeps its high-water mark in 1.msg of a *.msg area.
  const testing::Tosser node(t.at("node"), false, "", {"UNO"});
  std::string prefs = testing::Tosser::readFile(node.root() + "/prefs");
  const std::string netmailLine = "NETMAIL \"NETMAIL\" 2:5020/200.0 MSG \"" + node.root() + "/msg/netmail\"";
  // Checked first, because replace() throws when it is given a position that was not found.
  ASSERT_NE(prefs.find(netmailLine), std::string::npos);
  // Points crashmail's netmail area at pelna's own netmail directory and turns the high-water mark
  // on, so both programs work on the same files.
  prefs.replace(prefs.find(netmailLine), netmailLine.size(),
                "MSG_HIGHWATER\nNETMAIL \"NETMAIL\" 2:5020/200.0 MSG \"" + mail.root + "/netmail\"");
  // The unnamed stream is closed at the end of the statement, so the file is complete before
  // crashmail reads it.
  std::ofstream(node.root() + "/prefs") << prefs;
  const ProgramResult scan = node.crashmail({"SCAN"});
  ASSERT_EQ(scan.status, 0) << scan.out << scan.err;
  EXPECT_EQ(t.list("mail/netmail"), (std::vector<std::string>{"1.msg", "2.msg"}));
  // The scan adds its mark beside the report and changes no byte of it.
  EXPECT_EQ(t.read("mail/netmail/2.msg"), report);

  t.write("mail/b.pkt", packet({packedMessage(kUser, "hola\r")}));
  ASSERT_EQ(mail.run().status, 0);
  // With 1 and 2 taken, the next report goes on with 3.
  EXPECT_EQ(t.list("mail/netmail"), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
}

TEST(RealMail, ADamagedPacketIsKeptAsBadOnceAndTheOthersAreCounted) {
  TempDir t;
  const MailDir mail(t);
  const std::string good = packet({packedMessage(kUser, "AREA:UNO\rhola\r")});
  t.write("mail/0000000a.pkt", good);
  // 70 bytes are a 58-byte packet header and 12 bytes of a message, so the damage is found at byte
  // 58.
  t.write("mail/0000000b.pkt", std::string(70, 'x'));
  t.write("mail/0000000c.pkt", good);
  // This takes the name the damaged packet would get, so the next free ending, .ba0, must be used.
  t.write("mail/0000000b.bad", "an older bad packet");
  const ProgramResult first = mail.run();
  EXPECT_EQ(first.status, 3);
  EXPECT_EQ(first.err, "pelna: 0000000b.pkt: damaged at byte 58: a message ends inside its header; kept as 0000000b.ba0; "
                       "0 messages before the damage counted\n");
  // The good packets before and after the damaged one each add one message to UNO.
  EXPECT_EQ(reportRows(testing::newestReport(mail)), (Rows{{"NETMAIL (CO)", {1, 1}}, {"UNO", {2, 2}}}));
  EXPECT_EQ(t.read("mail/0000000b.ba0"), std::string(70, 'x'));
  EXPECT_EQ(t.read("mail/0000000b.bad"), "an older bad packet");
  EXPECT_FALSE(t.exists("mail/0000000a.pkt"));

  // The same damaged packet placed again (its bundle unpacked once more) is not kept twice.
  t.write("mail/0000000b.pkt", std::string(70, 'x'));
  // A fresh good packet, so that the second run has something to count besides the damage.
  t.write("mail/0000000d.pkt", good);
  const ProgramResult second = mail.run();
  EXPECT_EQ(second.status, 3) << second.out << second.err;
  // The copy is recognised by its content: it equals the .ba0 kept by the first run, not the older
  // .bad of another content.
  EXPECT_EQ(second.err, "pelna: 0000000b.pkt: damaged at byte 58: a message ends inside its header; the same as 0000000b.ba0 "
                        "kept before, deleted with the others; 0 messages before the damage counted\n");
  EXPECT_EQ(reportRows(testing::newestReport(mail)), (Rows{{"NETMAIL (CO)", {1, 1}}, {"UNO", {1, 1}}}));
  // The packet is gone and no third bad file has appeared.
  EXPECT_EQ(t.list("mail"), (std::vector<std::string>{"0000000b.ba0", "0000000b.bad", "PELNA.CFG", "inbound", "netmail",
                                                      "pelna.lck"}));
}

TEST(RealMail, AFifoNamedLikeAPacketHoldsNothing) {
  TempDir t;
  const MailDir mail(t);
  t.write("mail/a.pkt", packet({packedMessage(kUser, "AREA:UNO\rhola\r")}));
  // Opening a FIFO for reading waits until a writer comes, and none comes here.
  ASSERT_EQ(::mkfifo(t.at("mail/x.pkt").c_str(), 0644), 0);
  // Should pelna wait on the FIFO, timeout ends it after 30 seconds with a status other than 3, so
  // the test fails instead of hanging.
  const ProgramResult r = testing::runProgram({"/usr/bin/timeout", "30", testing::pelnaBinary()}, mail.root, {"COMSPEC="});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  // The message names the file in upper case, though it is x.pkt on disk.
  EXPECT_EQ(r.err, "pelna: X.PKT: cannot be read (X.PKT is not a regular file); left as it is, not counted\n");
  EXPECT_EQ(reportRows(testing::newestReport(mail)), (Rows{{"NETMAIL (CO)", {1, 1}}, {"UNO", {1, 1}}}));
  struct stat st;
  // lstat looks at the directory entry without opening it.
  ASSERT_EQ(::lstat(t.at("mail/x.pkt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it is";
  EXPECT_FALSE(t.exists("mail/a.pkt")) << "counted and deleted";
}

TEST(RealMail, ALockWaitThatIsNoNumberTouchesNothing) {
  // Trailing letters, a sign and a leading blank are each refused: the whole value must be digits.
  for (const char* wait : {"abc", "10s", "-1", " 5"}) {
    SCOPED_TRACE(wait);
    TempDir t;
    const MailDir mail(t);
    t.write("mail/a.pkt", packet({packedMessage(kUser, "hola\r")}));
    const ProgramResult r = testing::runProgram({testing::pelnaBinary()}, mail.root, {"COMSPEC=", std::string("PELNA_LOCK_WAIT=") + wait});
    EXPECT_EQ(r.status, 2);
    // Not even the banner is printed, so the value is checked before anything else shows.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("pelna: PELNA_LOCK_WAIT must be a whole number of seconds, not '") + wait + "'\n");
    // No pelna.lck in the list: the run ended before it made its lock file, and the packet waits
    // for the next one.
    EXPECT_EQ(t.list("mail"), (std::vector<std::string>{"PELNA.CFG", "a.pkt", "inbound", "netmail"}));
  }
}

TEST(RealMail, AnUnpackerThatFailsGivesExitStatus3WithTheReport) {
  // The unpack command gets the inbound text joined to "*.*". Without the final slash, "inbound"
  // becomes "inbound*.*", which matches names beside the directory and not the files in it. The
  // damaged bundle begins with the signature of a ZIP entry, but nothing valid follows.
  struct {
    const char* name;
    std::string inbound;    // PELNA.CFG's inbound line
    std::string bundle;     // written into the inbound directory as 00001388.mo0
    std::string errHas;     // what standard error must name
  } rows[] = {
      {"a damaged bundle", "inbound/", "PK\x03\x04 not really a ZIP archive", "00001388.mo0: not unpacked"},
      {"a wrong inbound path", "no-such-inbound/", "", "no-such-inbound"},
      {"an inbound path without its final slash", "inbound", "", "inbound*.*"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const MailDir mail(t, kUser, row.inbound);
    // Only the first row has a bundle, as the other two fail on the path itself.
    if (!row.bundle.empty()) t.write("mail/inbound/00001388.mo0", row.bundle);
    t.write("mail/a.pkt", packet({packedMessage(kUser, "AREA:UNO\rhola\r")}));
    const ProgramResult r = mail.run();
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.err.find(row.errHas), std::string::npos) << r.err;
    // The command's own status is 1 and pelna's is 3. The message on standard error names the
    // first.
    EXPECT_NE(r.err.find("pelna: the unpack command ended with exit status 1: some mail may be left uncounted\n"),
              std::string::npos) << r.err;
    // The packet that was already there is still counted, so a failed unpacking does not cost the
    // sysop the report.
    EXPECT_EQ(reportRows(testing::newestReport(mail)), (Rows{{"NETMAIL (CO)", {1, 1}}, {"UNO", {1, 1}}}));
  }
}

}  // namespace
}  // namespace pelna
