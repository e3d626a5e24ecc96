// pelna next to the FidoNet software a sysop runs: crashmail writes and tosses the mail,
// zip/unzip, arc and nomarch pack it, binkd carries it, and DOSBox lists directories the
// way an MS-DOS command interpreter does.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "dos_io/file_slot.h"
#include "platform/platform_posix.h"
#include "testing/stored_message.h"
#include "testing/test_support.h"
#include "testing/tosser.h"
#include "report/message_number.h"
#include "scan/packet_listing.h"

namespace pelna {
namespace {

using testing::ProgramResult;
using testing::TempDir;

using testing::kCrashmail;
using testing::kUser;
using testing::Mail;
using testing::MailDir;
using testing::reportRows;
using testing::Tosser;

using testing::newestReport;

// Puts the whole list one after another, in the same order each time, so the counts grow in
// proportion: kMixed has 8 mails, and 130 times over they make 1,040. With times at 0 the result
// is empty.
std::vector<Mail> repeat(const std::vector<Mail>& mails, int times) {
  std::vector<Mail> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), mails.begin(), mails.end());
  return out;
}

// An empty area stands for netmail. The list holds three messages for TEST.ONE, one for TEST.TWO,
// one for R50.SYSOP and three netmails, and tests below rely on these numbers. Some to-names
// differ from others only in case or by a blank at the end, so that both programs have to agree on
// who the user is.
const std::vector<Mail> kMixed{{"TEST.ONE", kUser},  {"TEST.ONE", "Bob"}, {"TEST.TWO", "jane doe"},
                               {"R50.SYSOP", kUser}, {"", kUser},         {"", "Jane Doe "},
                               {"TEST.ONE", kUser},  {"", "Otro"}};
const std::vector<std::string> kAreas{"TEST.ONE", "TEST.TWO", "R50.SYSOP"};

// Gives pelna and a crashmail node the same files and takes crashmail's import as the truth: each
// row of the report must have the counts that crashmail's message directories show.
TEST(Crashmail, CountsMatchWhatCrashmailImports) {
  REQUIRE_TOOL(kCrashmail);
  // The to-name field of a stored message has 36 bytes with its NUL, so this name just fits. The
  // row that uses it has it whole, one character short and three characters too long, to find out
  // whether both programs cut and compare alike.
  const std::string longName = "Juan de la Cierva y Codorniu Sanche";  // 35 characters
  struct {
    const char* name;
    std::vector<std::string> packers;  // one hub each; "" for bare packets
    std::vector<Mail> mails;
    std::string user;
  } rows[] = {
      {"bare packets", {""}, kMixed, kUser},
      {"ZIP bundle", {"ZIP"}, kMixed, kUser},
      {"ARC bundle", {"ARC"}, kMixed, kUser},
      {"ARJ bundle", {"ARJ"}, kMixed, kUser},
      {"LHA bundle", {"LHA"}, kMixed, kUser},
      {"7-Zip bundle", {"7Z"}, kMixed, kUser},
      {"mixed inbound", {"ZIP", "ARC", "ARJ", "LHA", "7Z", ""}, kMixed, kUser},
      {"bundle of 1,000+ messages", {"ZIP"}, repeat(kMixed, 130), kUser},
      {"long to-names", {"ZIP"},
       {{"TEST.ONE", longName}, {"TEST.ONE", longName.substr(0, 34)}, {"", longName + "xyz"}, {"TEST.TWO", longName}},
       longName},
  };
  // Archives known by their first two bytes. ARC and LHA are not in the map, since ARC is known by
  // one byte, 0x1A, and LHA by the "-lh" that starts at its third byte.
  const std::map<std::string, std::string> magic{{"PK", "ZIP"}, {"\x60\xea", "ARJ"},
                                                 {"7z", "7Z"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const Tosser node(t.at("node"), false, "", kAreas);
    const MailDir mail(t, row.user);
    for (std::size_t h = 0; h < row.packers.size(); ++h) {
      const std::string& packer = row.packers[h];
      // A row of bare packets names no packer, yet its hub is still made with ZIP. That makes no
      // difference there, because the packets are then taken from the hub's gen directory and
      // nothing is packed.
      const Tosser hub(t.at("hub" + std::to_string(h)), true, packer.empty() ? "ZIP" : packer, kAreas);
      hub.write(row.mails);
      std::vector<std::string> mailFiles;
      if (packer.empty()) {
        mailFiles = Tosser::files(hub.root() + "/gen");
      } else {
        mailFiles = hub.packForDownlink();
        ASSERT_EQ(mailFiles.size(), 1u);
        const std::string head = Tosser::readFile(mailFiles[0]).substr(0, 7);
        // LHA is tested first because its archives start with a header size and a checksum, bytes
        // that may happen to equal another format's mark. The check proves that the hub really
        // used the packer of the row, so that a row cannot pass on some other format.
        const std::string kind = head.substr(2, 3) == "-lh" ? "LHA"
                                 : head[0] == 0x1A       ? "ARC"
                                 : magic.count(head.substr(0, 2)) ? magic.at(head.substr(0, 2))
                                                                  : "?";
        EXPECT_EQ(kind, packer);
        // Every hub names its bundle for the same downlink alike: keep them apart.
        const std::string renamed = mailFiles[0].substr(0, mailFiles[0].size() - 1) + std::to_string(h);
        // The last character of the name gives way to the hub's index, so a name that ends in .mo0
        // ends in .mo2 for the third hub. One digit is enough for the six hubs of the longest row
        // and keeps the length of the name.
        std::filesystem::rename(mailFiles[0], renamed);
        mailFiles[0] = renamed;
      }
      Tosser::copyInto(mailFiles, mail.root + "/inbound");
      Tosser::copyInto(mailFiles, node.root() + "/in");
    }

    // pelna runs before crashmail's TOSS. The node's inbound still holds the files as they were
    // copied, and the loop below needs them to show that pelna changed no byte of its own.
    const ProgramResult r = mail.run();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const auto rows_ = reportRows(newestReport(mail));
    for (const std::string& f : Tosser::files(mail.root + "/inbound")) {
      const std::string base = std::filesystem::path(f).filename().string();
      EXPECT_EQ(Tosser::readFile(f), Tosser::readFile(node.root() + "/in/" + base)) << "bundle changed";
    }

    const ProgramResult imported = node.crashmail({"TOSS", "NOSECURITY"});
    ASSERT_EQ(imported.status, 0) << imported.out;
    // Had crashmail put mail for the user among the bad messages, the area counts below would be
    // short for a reason that has nothing to do with pelna.
    EXPECT_EQ(Tosser::count(node.root() + "/msg/bad", row.user).first, 0);
    const auto netmail = Tosser::count(node.root() + "/msg/netmail", row.user);
    ASSERT_EQ(rows_.count("NETMAIL (CO)"), 1u);
    // pelna's netmail row is one higher than crashmail's import in both columns. With the three
    // netmails of kMixed it says 4.
    EXPECT_EQ(rows_.at("NETMAIL (CO)").received, netmail.first + 1);
    EXPECT_EQ(rows_.at("NETMAIL (CO)").forUser, netmail.second + 1);
    // Starts at 1 for the netmail row, which is there in every case. The comparison after the loop
    // then catches a row for an area that nobody asked about.
    std::size_t areasSeen = 1;
    for (const std::string& area : kAreas) {
      const auto echo = Tosser::count(node.areaDir(area), row.user);
      // An area without mail must have no row at all, not a row of zeros. The long to-names reach
      // this branch: none of them is for R50.SYSOP.
      if (echo.first == 0) {
        EXPECT_EQ(rows_.count(area), 0u) << area;
        continue;
      }
      ++areasSeen;
      ASSERT_EQ(rows_.count(area), 1u) << area;
      EXPECT_EQ(rows_.at(area).received, echo.first) << area;
      EXPECT_EQ(rows_.at(area).forUser, echo.second) << area;
    }
    EXPECT_EQ(rows_.size(), areasSeen);
  }
}

TEST(Crashmail, ReadsThePelnaReportBack) {
  REQUIRE_TOOL(kCrashmail);
  TempDir t;
  const Tosser hub(t.at("hub"), true, "ZIP", kAreas);
  const Tosser node(t.at("node"), false, "", kAreas);
  const MailDir mail(t);
  hub.write(kMixed);
  Tosser::copyInto(hub.packForDownlink(), mail.root + "/inbound");
  ASSERT_EQ(mail.run().status, 0);
  const std::string report = newestReport(mail);
  // The header of a stored message takes 190 bytes, with the text after it. The fixed offsets used
  // from here on all lie inside that header.
  ASSERT_GT(report.size(), 190u);

  // crashmail exports only messages that carry the Local attribute; the report carries
  // Private alone, so the copy that SCAN reads gets Local added and nothing else changed.
  std::string copy = report;
  // The attribute word is at offset 186 with its low byte first, so bit 0x01 of byte 187 is the
  // word's 0x0100, Local.
  copy[187] = static_cast<char>(copy[187] | 0x01);
  std::ofstream(node.root() + "/msg/netmail/2.msg", std::ios::binary) << copy;
  const ProgramResult scan = node.crashmail({"SCAN"});
  ASSERT_EQ(scan.status, 0) << scan.out;

  // Takes a field padded with NULs out of the report. strnlen() stops at the field's size, so a
  // field filled to its last byte does not run on into the next one.
  auto text = [&](std::size_t offset, std::size_t size) {
    return std::string(report.c_str() + offset, strnlen(report.c_str() + offset, size));
  };
  const std::string log = Tosser::readFile(node.root() + "/crashmail.log");
  // crashmail logs the message it exports as sender, address, recipient, address, subject and
  // date, with bars between them. The line is built from the report's own bytes, so a field that
  // crashmail read at another offset or cut at another length is not found.
  const std::string want = "REPORT|" + text(0, 36) + "|2:5020/200|" + text(36, 36) + "|2:5020/200|" +
                           text(72, 72) + "|" + text(144, 20);
  EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
  EXPECT_EQ(text(0, 36), testing::kReportSender);

  // Addressed from our node to our node, it comes back as an imported copy.
  const auto stored = Tosser::files(node.root() + "/msg/netmail");
  // One file is the copy written above, the other what crashmail imported. The second is taken as
  // the import, so the order in which files() returns them matters.
  ASSERT_EQ(stored.size(), 2u);
  const std::string imported = Tosser::readFile(stored[1]);
  ASSERT_GT(imported.size(), 190u);
  auto field = [](const std::string& m, std::size_t offset, std::size_t size) {
    return std::string(m.c_str() + offset, strnlen(m.c_str() + offset, size));
  };
  for (const auto& [offset, size] : {std::pair{0, 36}, {36, 36}, {72, 72}, {144, 20}}) {
    EXPECT_EQ(field(imported, offset, size), field(report, offset, size)) << offset;
  }
  // The two bytes at 166 are the destination node, and the four at 172 the origin and destination
  // nets. They are binary and may hold zeros, so they are compared as raw bytes and not through
  // field().
  EXPECT_EQ(imported.substr(166, 2), report.substr(166, 2));
  EXPECT_EQ(imported.substr(172, 4), report.substr(172, 4));
}

// An area tag that a remote made a kludge line ("\x01TOPT 123") stays text in the report:
// crashmail's SCAN of the report with Local set routes it as the header and pelna's own
// kludges say, to our node and no point of the remote's choosing.
TEST(Crashmail, AForgedKludgeInATagIsNoKludgeOfTheReport) {
  REQUIRE_TOOL(kCrashmail);
  TempDir t;
  const Tosser node(t.at("node"), false, "", kAreas);
  const MailDir mail(t);
  // The unpack command here is the program true, which does nothing and succeeds. The mail is a
  // bare packet already in the mail directory, so nothing has to be unpacked.
  std::ofstream(mail.root + "/PELNA.CFG", std::ios::binary) << testing::configText({.node = "200", .unpack = "true"});
  t.write("mail/a.pkt", testing::packet({testing::packedMessage(kUser, "AREA:\x01TOPT 123\rhola\r"),
                                         testing::packedMessage(kUser, "AREA:\x01INTL 9:9/9 9:9/9\rhola\r")}));
  ASSERT_EQ(mail.run().status, 0);
  std::string report = newestReport(mail);
  const testing::StoredMessage m = testing::readStoredMessage(report);
  EXPECT_EQ(testing::kludge(m, "TOPT"), "0");
  EXPECT_EQ(testing::kludge(m, "INTL"), "");
  // The control byte of the tag is shown as a question mark. Without it the line is no kludge, and
  // the tag still has its row and its count of 1.
  EXPECT_NE(report.find("\r\n?TOPT 123    - 1"), std::string::npos);

  report[187] = static_cast<char>(report[187] | 0x01);  // Local, so that SCAN sends it
  std::ofstream(node.root() + "/msg/netmail/2.msg", std::ios::binary) << report;
  const ProgramResult scan = node.crashmail({"SCAN"});
  ASSERT_EQ(scan.status, 0) << scan.out;
  const std::string log = Tosser::readFile(node.root() + "/crashmail.log");
  // The export must go to the node of the header. The two checks after this one look for the point
  // and the address that the tags tried to bring in.
  EXPECT_NE(log.find("|2:5020/200|"), std::string::npos) << log;
  EXPECT_EQ(log.find("2:5020/200.123"), std::string::npos) << log;
  EXPECT_EQ(log.find("9:9/9"), std::string::npos) << log;
}

// A point's report as any reader of the Opus layout takes it: zones 0 and the configured
// point in the header, as the TOPT and FMPT kludges say; crashmail's SCAN reads the report
// as written (Private, not Local) and exports nothing.
TEST(Crashmail, APointsReportAgreesWithItsKludgesAndIsNotExported) {
  REQUIRE_TOOL(kCrashmail);
  TempDir t;
  const Tosser node(t.at("node"), false, "", kAreas);
  const MailDir mail(t);
  std::ofstream(mail.root + "/PELNA.CFG", std::ios::binary)
      << testing::configText({.node = "200", .point = "7", .unpack = "true"});
  t.write("mail/a.pkt", testing::packet({testing::packedMessage(kUser, "AREA:TEST.ONE\rhola\r")}));
  ASSERT_EQ(mail.run().status, 0);
  const std::string report = newestReport(mail);
  const testing::StoredMessage m = testing::readStoredMessage(report);
  // The binary header fields and the kludges say the same thing in two ways. A reader that trusts
  // either one has to arrive at the same point, and addressConflict() returns an empty string when
  // they agree.
  EXPECT_EQ(m.destZone, 0);
  EXPECT_EQ(m.origZone, 0);
  EXPECT_EQ(m.destPoint, 7);
  EXPECT_EQ(m.origPoint, 7);
  EXPECT_EQ(testing::kludge(m, "TOPT"), "7");
  EXPECT_EQ(testing::addressConflict(m), "");

  std::ofstream(node.root() + "/msg/netmail/2.msg", std::ios::binary) << report;
  const ProgramResult scan = node.crashmail({"SCAN"});
  ASSERT_EQ(scan.status, 0) << scan.out;
  // No export means no file in the outbound or packet directories, no second message in the
  // netmail, and the report itself without a changed byte, not even a Sent mark.
  EXPECT_EQ(Tosser::files(node.root() + "/out"), std::vector<std::string>{});
  EXPECT_EQ(Tosser::files(node.root() + "/packet"), std::vector<std::string>{});
  EXPECT_EQ(Tosser::files(node.root() + "/msg/netmail").size(), 1u);
  EXPECT_EQ(Tosser::readFile(node.root() + "/msg/netmail/2.msg"), report);
}

TEST(Crashmail, DamagedPackets) {
  REQUIRE_TOOL(kCrashmail);
  TempDir base;
  const Tosser hub(base.at("hub"), true, "ZIP", kAreas);
  hub.write({{"TEST.ONE", kUser}, {"TEST.ONE", "Bob"}, {"TEST.TWO", kUser}});
  const auto bundles = hub.packForDownlink();
  ASSERT_EQ(bundles.size(), 1u);
  // The packet is taken out of the bundle with unzip, so the damage is done to a packet that
  // crashmail wrote itself.
  ASSERT_EQ(testing::runProgram({"/usr/bin/unzip", "-qq", "-j", bundles[0], "-d", base.at("pkt")}, base.path()).status, 0);
  const std::string good = Tosser::readFile(Tosser::files(base.at("pkt"))[0]);
  // A packet header of 58 bytes and the 34 fixed bytes of a message put the first to-name at
  // offset 92. From there the search looks for the NUL that ends a text and the type word 2 of the
  // next message, and the 1 added steps over that NUL. The length 3 is given because the literal
  // holds NULs itself.
  const std::size_t second = good.find(std::string("\0\x02\0", 3), 92) + 1;  // the second message's type
  ASSERT_NE(second, std::string::npos);
  std::string longName = good;
  // Replaces the to-name together with its NUL by 36 letters, so the name fills the largest field
  // allowed and has no end of its own.
  longName.replace(92, good.find('\0', 92) - 92 + 1, std::string(36, 'N'));

  // What each program does with the same damaged packet: where pelna's reading meets the
  // end of the file it counts the messages before the damage, keeps the packet as .bad and
  // ends with status 3, and it counts on where the damage leaves the bytes readable;
  // crashmail imports the messages before the damage and renames the packet .pkt.bad.
  struct {
    const char* name;
    std::string packet;
    int pelnaStatus;
    int crashmailImported;
    bool crashmailBad;
  } rows[] = {
      {"cut inside a message header", good.substr(0, second + 20), 3, 1, true},
      {"no end mark", good.substr(0, good.size() - 2), 0, 3, true},
      {"to-name of 36 bytes and no NUL", longName, 0, 0, true},
  };
  // In the first row the packet ends 20 bytes into the second message, so one message is whole. In
  // the second only the two bytes of the end mark are gone: all three messages are there, pelna
  // ends with 0, and crashmail still renames the packet.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const MailDir mail(t);
    const Tosser node(t.at("node"), false, "", kAreas);
    std::ofstream(mail.root + "/0000abcd.pkt", std::ios::binary) << row.packet;
    std::ofstream(node.root() + "/in/0000abcd.pkt", std::ios::binary) << row.packet;
    const ProgramResult r = mail.run();
    EXPECT_EQ(r.status, row.pelnaStatus) << r.out;
    EXPECT_FALSE(std::filesystem::exists(mail.root + "/0000abcd.pkt"));
    // The packet is gone from its old name in all rows, but it is kept as .bad only where pelna
    // reported damage by its status.
    EXPECT_EQ(std::filesystem::exists(mail.root + "/0000abcd.bad"), row.pelnaStatus != 0);
    EXPECT_FALSE(std::filesystem::exists(mail.root + "/pelna.tmp"));

    node.crashmail({"TOSS", "NOSECURITY"});
    int imported = 0;
    for (const std::string& area : kAreas) imported += Tosser::count(node.areaDir(area), kUser).first;
    EXPECT_EQ(imported, row.crashmailImported);
    // The row with the overlong name is left out: crashmail imports nothing from it, while pelna
    // reads on, so their counts have no reason to agree.
    if (row.crashmailImported > 0) {  // where both read the same messages, they count the same
      float counted = 0;
      for (const auto& [area, counts] : testing::reportRows(testing::newestReport(mail))) {
        // The crashmail side adds up echo areas only, so the netmail row must stay out of pelna's
        // sum too.
        if (area != "NETMAIL (CO)") counted += counts.received;
      }
      EXPECT_EQ(counted, static_cast<float>(imported));
    }
    EXPECT_EQ(std::filesystem::exists(node.root() + "/in/0000abcd.pkt.bad"), row.crashmailBad);
  }
}

TEST(Crashmail, ADamagedPacketBetweenTwoGoodOnesCountsTheGoodMailOnce) {
  REQUIRE_TOOL(kCrashmail);
  REQUIRE_TOOL("/usr/bin/zip");
  TempDir base;
  const Tosser hub(base.at("hub"), true, "ZIP", kAreas);
  hub.write({{"TEST.ONE", kUser}, {"TEST.ONE", "Bob"}, {"TEST.TWO", kUser}, {"TEST.TWO", "Bob"}});
  const auto bundles = hub.packForDownlink();
  ASSERT_EQ(bundles.size(), 1u);
  ASSERT_EQ(testing::runProgram({"/usr/bin/unzip", "-qq", "-j", bundles[0], "-d", base.at("pkt")}, base.path()).status, 0);
  const std::string good = Tosser::readFile(Tosser::files(base.at("pkt"))[0]);
  // The inner search finds the second message, and the outer one goes on after its three bytes to
  // the third. Cut 20 bytes past that point, the packet holds two whole messages and part of a
  // third.
  const std::size_t third = good.find(std::string("\0\x02\0", 3), good.find(std::string("\0\x02\0", 3), 92) + 3) + 1;
  const std::vector<std::pair<std::string, std::string>> packets{
      {"0000aaa1.pkt", good}, {"0000aaa2.pkt", good.substr(0, third + 20)}, {"0000aaa3.pkt", good}};
  // The command grows by one source file per packet in the loop below and runs only when all of
  // them are written. crashmail gets the same three packets bare, in its own inbound.
  std::vector<std::string> zip{"/usr/bin/zip", "-q", "-j", base.at("mail/inbound/00001388.mo0")};
  const Tosser node(base.at("node"), false, "", kAreas);
  base.mkdir("src");
  for (const auto& [name, bytes] : packets) {
    std::ofstream(base.at("src/") + name, std::ios::binary) << bytes;
    std::ofstream(node.root() + "/in/" + name, std::ios::binary) << bytes;
    zip.push_back(base.at("src/") + name);
  }
  const MailDir mail(base);
  ASSERT_EQ(testing::runProgram(zip, base.path()).status, 0);

  // The bundle stays in the inbound (no tosser runs here): three runs, as three mail passes.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const ProgramResult r = mail.run();
    // Only the first run meets the damage. The later ones find the same bundle in the inbound and
    // must end with 0, as its packets have already been dealt with.
    EXPECT_EQ(r.status, run == 0 ? 3 : 0) << r.out << r.err;
    if (run == 0) {
      EXPECT_NE(r.err.find("pelna: 0000aaa2.pkt: damaged at byte "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("kept as 0000aaa2.bad; 2 messages before the damage counted"), std::string::npos) << r.err;
    }
  }
  // The counts of every report of the three runs are added up, so a packet counted again in a
  // later run would push the sum above crashmail's import.
  std::map<std::string, testing::TableRow> counted;
  for (const std::string& report : Tosser::files(mail.root + "/netmail")) {
    for (const auto& [area, row] : reportRows(Tosser::readFile(report))) {
      counted[area].received += row.received;
      counted[area].forUser += row.forUser;
    }
  }
  std::vector<std::string> bad;
  for (const std::string& f : Tosser::files(mail.root)) {
    // Looks for .ba and not .bad, to catch a kept copy under a similar name as well. Three runs
    // over one damaged packet must leave exactly one.
    if (f.find(".ba") != std::string::npos) bad.push_back(f.substr(f.rfind('/') + 1));
  }
  EXPECT_EQ(bad, std::vector<std::string>{"0000aaa2.bad"});

  // crashmail tosses the same packets, salvaging what comes before the damage.
  node.crashmail({"TOSS", "NOSECURITY"});
  for (const std::string area : {"TEST.ONE", "TEST.TWO"}) {
    SCOPED_TRACE(area);
    const auto [imported, forUser] = Tosser::count(node.areaDir(area), kUser);
    EXPECT_EQ(counted[area], (testing::TableRow{static_cast<float>(imported), static_cast<float>(forUser)}));
  }
  EXPECT_EQ(counted["TEST.ONE"].received + counted["TEST.TWO"].received, 10) << "4 + 2 + 4: each good message once";
}

// Any unpacker that can be called from a command line should do, not just pelna's own. With -o
// unzip overwrites without a question and with -j it drops the paths, so nothing waits for an
// answer.
TEST(Unpacking, PlainUnzipAsTheUnpackCommand) {
  REQUIRE_TOOL(kCrashmail);
  TempDir t;
  const Tosser hub(t.at("hub"), true, "ZIP", kAreas);
  hub.write(kMixed);
  const MailDir mail(t);
  Tosser::copyInto(hub.packForDownlink(), mail.root + "/inbound");
  std::ofstream(mail.root + "/PELNA.CFG", std::ios::binary)
      << testing::configText({.node = "200", .unpack = "/usr/bin/unzip -o -qq -j"});
  const ProgramResult r = mail.run();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rows = reportRows(newestReport(mail));
  EXPECT_EQ(rows.at("TEST.ONE").received, 3);
  EXPECT_EQ(rows.at("NETMAIL (CO)").received, 4);
}

// Both bundles hold a packet of the same name. If the second were unpacked over the first, or
// taken for the same packet, one of the two areas would be missing from the report.
TEST(Unpacking, PacketsOfTheSameNameInTwoBundlesAreBothCounted) {
  REQUIRE_TOOL("/usr/bin/zip");
  TempDir t;
  const MailDir mail(t);
  for (const char* tag : {"ONE", "TWO"}) {
    t.write(std::string("src/") + tag + "/2a93cf00.pkt",
            testing::packet({testing::packedMessage(kUser, std::string("AREA:") + tag + "\rhola\r")}));
    // The first letter of the tag picks the bundle's number, 1 for ONE and 2 for TWO, so the two
    // archives lie side by side.
    const std::string bundle = mail.root + "/inbound/0000000" + (tag[0] == 'O' ? "1" : "2") + ".su0";
    ASSERT_EQ(testing::runProgram({"/usr/bin/zip", "-q", "-j", bundle, t.at(std::string("src/") + tag + "/2a93cf00.pkt")},
                                  t.path()).status, 0);
  }
  const ProgramResult r = mail.run();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rows = reportRows(newestReport(mail));
  EXPECT_EQ(rows.at("ONE").received, 1);
  EXPECT_EQ(rows.at("TWO").received, 1);
  EXPECT_EQ(Tosser::files(mail.root + "/inbound").size(), 2u);
}

// The listing DOSBox's DOS shell writes, read as pelna reads it.
struct Listing {
  std::vector<Text> packets;
  float highest = 0;
};

// Changes into dir first, because the two files are then opened by their bare names. One slot
// serves for both, so it has to be closed before it is opened for the second file.
Listing readListing(const std::string& dir, const std::string& packets, const std::string& messages) {
  const testing::CurrentDirectory here(dir);
  PosixFileSystem files;
  FileSlot slot(files);
  Listing l;
  slot.openForReading(packets);
  l.packets = readPacketNames(slot);
  slot.close();
  slot.openForReading(messages);
  l.highest = readHighestMessageNumber(slot);
  slot.close();
  return l;
}

TEST(DosBox, ListingGivesTheSamePacketsAndNumber) {
  REQUIRE_TOOL("/usr/bin/dosbox");
  TempDir t;
  t.write("foo.pkt", "x");
  t.write("ABCDEFGH.PKT", "y");
  // A size of seven digits fills the size column of the listing more than the tiny files do, and
  // the name beside it must still be read.
  t.write("big.pkt", std::string(1234567, 'z'));
  // A directory whose name matches the pattern is listed among the files, and both listings are
  // expected to give it.
  t.mkdir("sub.pkt");
  t.write("other.txt", "");
  t.write("netmail/1.msg", "");
  t.write("netmail/2.msg", "");
  t.write("netmail/12.msg", "");
  // This name matches the pattern but has no number. Together with 2.msg and 12.msg it shows that
  // numbers are compared as numbers: the highest is 12, although "2" sorts after "12" as text.
  t.write("netmail/readme.msg", "");
  const ProgramResult dos = testing::runProgram(
      {"/usr/bin/dosbox", "-noconsole", "-c", "mount c " + t.path(), "-c", "c:", "-c", "dir *.pkt > dospkt.tmp",
       "-c", "dir netmail\\*.msg > dosmsg.tmp", "-c", "exit"},
      t.path(), {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + t.path()});
  if (dos.status != 0 || !t.exists("DOSPKT.TMP")) GTEST_SKIP() << "DOSBox could not start: " << dos.out << dos.err;
  for (const auto& [line, out] : {std::pair{"DIR *.PKT >OURPKT.TMP", "ourpkt"}, {"DIR netmail/*.MSG >OURMSG.TMP", "ourmsg"}}) {
    ASSERT_EQ(testing::runProgram({testing::pelnaCommandBinary(), "/C", line}, t.path()).status, 0) << out;
  }
  const Listing dosListing = readListing(t.path(), "DOSPKT.TMP", "DOSMSG.TMP");
  const Listing ours = readListing(t.path(), "OURPKT.TMP", "OURMSG.TMP");
  // The two programs may list a directory in different orders, so the names are sorted before they
  // are compared. The highest number does not depend on the order.
  std::vector<Text> sortedDos = dosListing.packets, sortedOurs = ours.packets;
  std::sort(sortedDos.begin(), sortedDos.end());
  std::sort(sortedOurs.begin(), sortedOurs.end());
  EXPECT_EQ(sortedDos, (std::vector<Text>{"ABCDEFGH.PKT", "BIG.PKT", "FOO.PKT", "SUB.PKT"}));
  EXPECT_EQ(sortedOurs, sortedDos);
  EXPECT_EQ(dosListing.highest, 12);
  EXPECT_EQ(ours.highest, 12);
}

// Binds to port 0 on the loopback interface, which lets the system choose a free port, and reads
// the number back with getsockname(). The socket is closed before returning so that binkd can bind
// the same port itself.
int unusedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// Writes the settings for one side of the link. Its outbound, inbound, temporary and log paths all
// lie under root, so two sides with different roots share nothing. The last argument is a whole
// node line for the side that calls, and empty for the side that only answers.
std::string binkdConfig(const std::string& root, const std::string& address, int port, const std::string& peer) {
  std::string c = "domain fidonet " + root + "/out 2\naddress " + address + "@fidonet\n";
  c += "sysname \"test\"\nsysop \"test\"\nlocation \"loopback\"\nnodeinfo 115200,TCP,BINKP\n";
  c += "iport " + std::to_string(port) + "\noport " + std::to_string(port) + "\n";
  c += "bindaddr 127.0.0.1\ninbound " + root + "/in\ninbound-nonsecure " + root + "/in\n";
  c += "temp-inbound " + root + "/tin\nlog " + root + "/binkd.log\nloglevel 4\nconlog 0\n";
  c += peer;
  return c;
}

TEST(WholeChain, CrashmailBinkdPelna) {
  REQUIRE_TOOL(kCrashmail);
  REQUIRE_TOOL("/usr/sbin/binkd");
  TempDir t;
  const Tosser hub(t.at("hub"), true, "ZIP", kAreas);
  hub.write(repeat(kMixed, 5));
  ASSERT_EQ(hub.packForDownlink().size(), 1u);
  // crashmail left a flow file for 2:5020/200 in its outbound; binkd sends what it lists.
  const int port = unusedPort();
  for (const char* d : {"point/in", "point/tin", "point/out"}) t.mkdir(d);
  t.mkdir("hub/tin");
  // The hub gets the next port as its own and finds the point's real port in the node line, so the
  // two settings never name the same listening port.
  t.write("hub.conf", binkdConfig(hub.root(), "2:5020/100", port + 1,
                                  "node 2:5020/200@fidonet 127.0.0.1:" + std::to_string(port) + " -\n"));
  t.write("point.conf", binkdConfig(t.at("point"), "2:5020/200", port, ""));
  const auto server = testing::startProgram({"/usr/sbin/binkd", t.at("point.conf")}, t.path(), {}, t.at("server"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ProgramResult poll;
  // The server may need longer to start than the wait above, so the poll is repeated up to ten
  // times, 300 milliseconds apart, and stops as soon as a file has arrived.
  for (int attempt = 0; attempt < 10; ++attempt) {
    poll = testing::runProgram({"/usr/sbin/binkd", "-p", "-P", "2:5020/200", t.at("hub.conf")}, t.path());
    if (!Tosser::files(t.at("point/in")).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ::kill(server.pid, SIGTERM);
  testing::finishProgram(server);
  const auto received = Tosser::files(t.at("point/in"));
  // The hub packed one bundle, so exactly one file must arrive. If not, the output of the last
  // poll and the log of the answering side are shown.
  ASSERT_EQ(received.size(), 1u) << poll.out << Tosser::readFile(t.at("point/binkd.log"));

  // pelna on the point, with binkd's inbound directory and pelna-unpack.
  const MailDir mail(t, kUser, t.at("point/in") + "/");
  const ProgramResult r = mail.run();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rows = reportRows(newestReport(mail));
  // What the hub's crashmail counted when it tossed the same mail.
  const std::string log = Tosser::readFile(hub.root() + "/crashmail.log");
  for (const std::string& area : kAreas) {
    const std::string line = "Area " + area + " -- ";
    const auto at = log.find(line);
    ASSERT_NE(at, std::string::npos) << area;
    // stof() reads the number that follows the area's name in the log and stops at the first
    // character that is no part of it.
    EXPECT_EQ(rows.at(area).received, std::stof(log.substr(at + line.size()))) << area;
  }
  // Five copies of kMixed bring 15 netmails, and the row has one more, 16. The line after it
  // checks that pelna leaves the files in binkd's inbound where they are.
  EXPECT_EQ(rows.at("NETMAIL (CO)").received, 5 * 3 + 1);
  EXPECT_EQ(Tosser::files(t.at("point/in")), received);
}

}  // namespace
}  // namespace pelna
