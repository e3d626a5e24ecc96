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

#include "common/file_slot.h"
#include "common/platform_posix.h"
#include "common/test_support.h"
#include "report/listings.h"

namespace pelna {
namespace {

using testing::ProgramResult;
using testing::TempDir;

const std::string kCrashmail = "/usr/bin/crashmail";
const std::string kCrashwrite = "/usr/bin/crashwrite";
const std::string kUser = "Jane Doe";

// Climbs from the source file to src/run, then src, then the root, so moving this file to another
// depth breaks the path of the unpack script. The path has to be absolute too, as pelna runs in a
// temporary directory.
std::string repoRoot() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
}
std::string unpackScript() { return repoRoot() + "/scripts/pelna-unpack"; }

// Tests exactly the path given; PATH is not searched.
bool installed(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test's body,
// ahead of the first use of the program.
#define REQUIRE_TOOL(program) \
  if (!installed(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps installs it)"

// One message for crashwrite: echomail of `area`, or netmail when `area` is empty.
struct Mail {
  // The area alone decides the kind of message; `to` may differ from the user's name by a single
  // byte on purpose.
  std::string area;
  std::string to;
};

// A crashmail system in its own directory: the hub 2:5020/100, or the downlink 2:5020/200
// that imports what the hub sends.
class Tosser {
 public:
  // Everything crashmail needs exists once the constructor returns: the directories first, then
  // the settings, collected in `p` and written at the end.
  Tosser(const std::string& root, bool hub, const std::string& packer, const std::vector<std::string>& areas)
      : root_(root) {
    for (const char* d : {"in", "out", "tmp", "pkttmp", "packet", "gen", "msg/netmail", "msg/bad"}) {
      std::filesystem::create_directories(root_ + "/" + d);
    }
    std::string p = "SYSOP \"Test Sysop\"\nLOGFILE \"" + root_ + "/crashmail.log\"\nLOGLEVEL 6\n";
    for (const auto& [key, dir] : std::map<std::string, std::string>{
             {"INBOUND", "in"}, {"OUTBOUND", "out"}, {"TEMPDIR", "tmp"},
             {"CREATEPKTDIR", "pkttmp"}, {"PACKETDIR", "packet"}}) {
      p += key + " \"" + root_ + "/" + dir + "\"\n";
    }
    // The tests send the same messages many times over and expect each copy to be counted, so
    // duplicates must not be dropped.
    p += "STATSFILE \"" + root_ + "/crashmail.stats\"\nDUPEMODE IGNORE\n";
    // The last string of each PACKER line is the mark at the start of an archive, "PK" for ZIP and
    // byte 0x1A for ARC; CountsMatchWhatCrashmailImports looks for the same two marks.
    p += "PACKER \"ZIP\" \"/usr/bin/zip -j -q %a %f\" \"/usr/bin/unzip -j -o -q %a\" \"PK\"\n";
    p += "PACKER \"ARC\" \"/usr/bin/arc a %a %f\" \"/usr/bin/nomarch %a\" \"$1a\"\n";
    const std::string aka = hub ? "2:5020/100.0" : "2:5020/200.0";
    p += "AKA " + aka + "\n";
    if (hub) {
      // PACKNETMAIL sends netmail through the packer together with the echomail, which is why the
      // tests can expect a single bundle for the downlink.
      p += "NODE 2:5020/1.0 \"\" \"\"\nNODE 2:5020/200.0 \"" + packer + "\" \"\" PACKNETMAIL\n";
      p += "ROUTE \"*:*/*.*\" \"2:5020/200.0\" 2:5020/100.0\n";
    } else {
      p += "NODE 2:5020/100.0 \"\" \"\"\nROUTE \"*:*/*.*\" \"2:5020/100.0\" 2:5020/200.0\n";
    }
    p += "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + root_ + "/msg/netmail\"\n";
    p += "AREA \"BAD\" " + aka + " MSG \"" + root_ + "/msg/bad\"\n";
    for (const std::string& a : areas) {
      std::filesystem::create_directories(areaDir(a));
      p += "AREA \"" + a + "\" " + aka + " MSG \"" + areaDir(a) + "\"\n";
      if (hub) p += "EXPORT %2:5020/1.0 2:5020/200.0\n";
    }
    // ReadsThePelnaReportBack searches the log for this line, so its fields and their order (from,
    // origin, to, destination, subject, date) have to match the string built there.
    if (!hub) p += "FILTER TYPE=NETMAIL\nWRITELOG \"REPORT|%f|%o|%t|%d|%s|%x\"\n";
    // The unnamed stream is destroyed at the end of the statement, so the settings are flushed to
    // disk before any program reads them.
    std::ofstream(root_ + "/prefs") << p;
  }

  // TEST.ONE is stored in msg/TEST_ONE. Two areas that differ only in '.' against '_' would share
  // a directory and spoil each other's counts.
  std::string areaDir(const std::string& area) const {
    std::string d = area;
    for (char& c : d) {
      if (c == '.') c = '_';
    }
    return root_ + "/msg/" + d;
  }
  const std::string& root() const { return root_; }

  // Writes each message as its own packet into gen/, as a point's editor would.
  void write(const std::vector<Mail>& mails) const {
    std::ofstream(root_ + "/text.txt") << "Hola, este es un mensaje de prueba.\nSegunda linea.\n";
    for (const Mail& m : mails) {
      std::vector<std::string> argv{kCrashwrite, "DIR", root_ + "/gen", "FROMADDR", "2:5020/1",
                                    "FROMNAME", "Test Sender", "TONAME", m.to, "SUBJECT", "prueba",
                                    "TEXT", root_ + "/text.txt"};
      // Netmail is addressed to the downlink but packed for the hub, which has to route it onward;
      // echomail goes to the hub, which exports it to the linked nodes.
      if (m.area.empty()) {
        argv.insert(argv.end(), {"TOADDR", "2:5020/200", "PKTTOADDR", "2:5020/100"});
      } else {
        argv.insert(argv.end(), {"TOADDR", "2:5020/100", "AREA", m.area});
      }
      const ProgramResult r = testing::runProgram(argv, root_);
      // In a helper, ASSERT_EQ leaves only the helper: the remaining messages are not written, and
      // the calling test goes on with the failure recorded.
      ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
  }

  ProgramResult crashmail(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{kCrashmail, "SETTINGS", root_ + "/prefs"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::runProgram(argv, root_);
  }

  // The files of a directory, sorted.
  static std::vector<std::string> files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      // Skips subdirectories, so callers can count the result as mail files.
      if (e.is_regular_file()) names.push_back(e.path().string());
    }
    // Directory order is unspecified, and callers pick entries by position. The order is that of
    // strings: 10.msg comes before 2.msg, so the last entry is the highest number only among
    // numbers of equal length.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Tosses what the points wrote and packs it for the downlink; the bundles it made.
  std::vector<std::string> packForDownlink() const {
    // Tosses straight from gen/, where write() leaves its packets, so write() has to come first.
    // The status is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    const ProgramResult toss = crashmail({"TOSSDIR", root_ + "/gen", "NOSECURITY"});
    EXPECT_EQ(toss.status, 0) << toss.out;
    std::vector<std::string> bundles;
    for (const std::string& f : files(root_ + "/packet")) {
      // crashmail's index file lies in the same directory as the bundles and is not one of them.
      if (f.find("cmindex") == std::string::npos) bundles.push_back(f);
    }
    return bundles;
  }

  // Copies files into a directory under their own names.
  static void copyInto(const std::vector<std::string>& from, const std::string& dir) {
    for (const std::string& f : from) {
      // copy_file throws when the target exists, so two files of the same name cannot silently
      // replace each other.
      std::filesystem::copy_file(f, dir + "/" + std::filesystem::path(f).filename().string());
    }
  }

  // Stored messages in a *.msg area and how many of them are to `user`, byte for byte.
  static std::pair<int, int> count(const std::string& dir, const std::string& user) {
    int all = 0, forUser = 0;
    for (const std::string& f : files(dir)) {
      // The length is tested first; for a name shorter than four characters the subtraction would
      // wrap around.
      if (f.size() < 4 || f.substr(f.size() - 4) != ".msg") continue;
      const std::string m = readFile(f);
      ++all;
      // The to-name fills bytes 36 to 71 of a stored message. It ends at a NUL or after 36 bytes,
      // and strnlen covers both; the size test keeps the reading inside the file. The comparison
      // is exact, so case and trailing blanks count.
      if (m.size() >= 72 && std::string(m.c_str() + 36, strnlen(m.c_str() + 36, 36)) == user) ++forUser;
    }
    return {all, forUser};
  }

  // A file that cannot be opened reads as an empty string, not as an error.
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string root_;
};

// A mail directory where pelna runs with pelna-unpack and its inbound directory.
struct MailDir {
  // The inbound directory under the mail directory is created even when `inbound` names another
  // one, as WholeChain does.
  explicit MailDir(const TempDir& t, const std::string& user = kUser, const std::string& inbound = "inbound/")
      : root(t.at("mail")) {
    std::filesystem::create_directories(root + "/inbound");
    std::filesystem::create_directories(root + "/netmail");
    // The order of these lines is their meaning: net, node, point, user, netmail, inbound, unpack.
    // Both directory values need their final '/', because file names are joined to them as they
    // stand.
    std::ofstream(root + "/PELNA.CFG", std::ios::binary)
        << "5020\r\n200\r\n0\r\n" << user << "\r\nnetmail/\r\n" << inbound << "\r\n" << unpackScript() << "\r\n";
  }
  // The empty COMSPEC keeps a value from the tester's own environment out of the run.
  ProgramResult run() const { return testing::runProgram({testing::pelnaBinary()}, root, {"COMSPEC="}); }
  std::string root;
};

struct TableRow {
  float received = 0, forUser = 0;
};

// The rows of the table in a report file, by area name.
std::map<std::string, TableRow> reportRows(const std::string& report) {
  std::map<std::string, TableRow> rows;
  // The table lies between two ruled lines. This finds the first; the next statement steps over
  // the line end before it, then to the end of the rule and past it, to the first row. The report
  // must contain both rules, so callers check the run's status first.
  std::size_t at = report.find("\r\n-------------+");
  at = report.find("\r\n", at + 2) + 2;
  for (;;) {
    const std::size_t end = report.find("\r\n", at);
    const std::string line = report.substr(at, end - at);
    if (line.rfind("-------------+", 0) == 0) break;
    // The name takes columns 0 to 12, the received count 14 to 33, and the count for the user
    // starts at 35. std::stof skips the padding before a number and stops at whatever follows it.
    std::string name = line.substr(0, 13);
    // "R50.SYSOP" is padded with four blanks; the last other character is at 8, so erasing starts
    // at 9. For a blank name npos + 1 is 0, which erases it all.
    name.erase(name.find_last_not_of(' ') + 1);
    rows[name] = TableRow{std::stof(line.substr(14, 20)), std::stof(line.substr(35))};
    at = end + 2;
  }
  return rows;
}

// The last file in string order. The tests here run pelna once in each mail directory, so there is
// one report to find, or none after a failed run, which gives an empty string.
std::string newestReport(const MailDir& mail) {
  const auto reports = Tosser::files(mail.root + "/netmail");
  return reports.empty() ? "" : Tosser::readFile(reports.back());
}

// The 8 messages of kMixed taken 130 times make 1,040, enough for the row of more than 1,000.
std::vector<Mail> repeat(const std::vector<Mail>& mails, int times) {
  std::vector<Mail> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), mails.begin(), mails.end());
  return out;
}

// "jane doe" and "Jane Doe " are near misses, in case and in a trailing blank, that an exact
// comparison must not count. By area there are three messages in TEST.ONE, two of them for the
// user, one each in TEST.TWO and R50.SYSOP, and three netmails.
const std::vector<Mail> kMixed{{"TEST.ONE", kUser},  {"TEST.ONE", "Bob"}, {"TEST.TWO", "jane doe"},
                               {"R50.SYSOP", kUser}, {"", kUser},         {"", "Jane Doe "},
                               {"TEST.ONE", kUser},  {"", "Otro"}};
const std::vector<std::string> kAreas{"TEST.ONE", "TEST.TWO", "R50.SYSOP"};

TEST(Crashmail, CountsMatchWhatCrashmailImports) {
  REQUIRE_TOOL(kCrashmail);
  // With its NUL this name exactly fills the 36 bytes of a to-name. Its row adds one that is a
  // character shorter and one that is three longer; whatever the long one is cut to, pelna and
  // crashmail have to agree on it.
  const std::string longName = "Juan de la Cierva y Codorniu Sanche";  // 35 characters
  struct {
    const char* name;
    std::string packer;  // "" for bare packets
    std::vector<Mail> mails;
    std::string user;
  } rows[] = {
      {"bare packets", "", kMixed, kUser},
      {"ZIP bundle", "ZIP", kMixed, kUser},
      {"ARC bundle", "ARC", kMixed, kUser},
      {"bundle of 1,000+ messages", "ZIP", repeat(kMixed, 130), kUser},
      {"long to-names", "ZIP",
       {{"TEST.ONE", longName}, {"TEST.ONE", longName.substr(0, 34)}, {"", longName + "xyz"}, {"TEST.TWO", longName}},
       longName},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    // The settings need a packer in any case; for bare packets it goes unused, since the files are
    // taken from gen/ before the hub tosses them.
    const Tosser hub(t.at("hub"), true, row.packer.empty() ? "ZIP" : row.packer, kAreas);
    const Tosser node(t.at("node"), false, "", kAreas);
    const MailDir mail(t, row.user);
    hub.write(row.mails);
    std::vector<std::string> mailFiles;
    if (row.packer.empty()) {
      mailFiles = Tosser::files(hub.root() + "/gen");
    } else {
      mailFiles = hub.packForDownlink();
      ASSERT_EQ(mailFiles.size(), 1u);
      const std::string magic = Tosser::readFile(mailFiles[0]).substr(0, 2);
      // Confirms that the hub really used the packer this row asks for; otherwise the ZIP and ARC
      // rows could test the same format.
      EXPECT_EQ(magic == "PK" ? "ZIP" : magic[0] == 0x1A ? "ARC" : "?", row.packer);
    }
    // pelna and the downlink's crashmail each get their own copy of the same bytes, so neither can
    // disturb what the other counts.
    Tosser::copyInto(mailFiles, mail.root + "/inbound");
    Tosser::copyInto(mailFiles, node.root() + "/in");

    const ProgramResult r = mail.run();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto rows_ = reportRows(newestReport(mail));
    for (const std::string& f : mailFiles) {
      const std::string base = std::filesystem::path(f).filename().string();
      EXPECT_EQ(Tosser::readFile(mail.root + "/inbound/" + base), Tosser::readFile(f)) << "bundle changed";
    }

    const ProgramResult imported = node.crashmail({"TOSS", "NOSECURITY"});
    ASSERT_EQ(imported.status, 0) << imported.out;
    // A message in the BAD area would be absent from the counts below and make a correct report
    // look wrong.
    EXPECT_EQ(Tosser::count(node.root() + "/msg/bad", row.user).first, 0);
    const auto netmail = Tosser::count(node.root() + "/msg/netmail", row.user);
    ASSERT_EQ(rows_.count("NETMAIL (CO)"), 1u);
    // The netmail row is expected to be one above crashmail's count in both columns: the three
    // netmails of kMixed give 4 received.
    EXPECT_EQ(rows_.at("NETMAIL (CO)").received, netmail.first + 1);
    EXPECT_EQ(rows_.at("NETMAIL (CO)").forUser, netmail.second + 1);
    // Starts at 1 for the netmail row. An area without mail must have no row, so comparing the
    // total at the end also catches rows for areas nobody wrote to.
    std::size_t areasSeen = 1;
    for (const std::string& area : kAreas) {
      const auto echo = Tosser::count(node.areaDir(area), row.user);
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
  // The header of a stored message takes 190 bytes; the offsets below, up to 187, rely on it.
  ASSERT_GT(report.size(), 190u);

  // crashmail exports only messages that carry the Local attribute; the report carries
  // Private alone, so the copy that SCAN reads gets Local added and nothing else changed.
  std::string copy = report;
  // The attribute word is at 186 with its low byte first, so bit 0x01 of byte 187 is 0x0100, the
  // Local attribute.
  copy[187] = static_cast<char>(copy[187] | 0x01);
  std::ofstream(node.root() + "/msg/netmail/2.msg", std::ios::binary) << copy;
  const ProgramResult scan = node.crashmail({"SCAN"});
  ASSERT_EQ(scan.status, 0) << scan.out;

  // Reads a fixed-width field up to its NUL, or to its full width when there is none, which is how
  // the log shows it.
  auto text = [&](std::size_t offset, std::size_t size) {
    return std::string(report.c_str() + offset, strnlen(report.c_str() + offset, size));
  };
  const std::string log = Tosser::readFile(node.root() + "/crashmail.log");
  const std::string want = "REPORT|" + text(0, 36) + "|2:5020/200|" + text(36, 36) + "|2:5020/200|" +
                           text(72, 72) + "|" + text(144, 20);
  EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
  EXPECT_EQ(text(0, 36), "PELNA (V 1.2) --- Equipo de PELNA");

  // Addressed from our node to our node, it comes back as an imported copy.
  const auto stored = Tosser::files(node.root() + "/msg/netmail");
  // One file is the 2.msg written above, the other the copy that crashmail stored. The sorted list
  // puts the copy second, given a higher number of one digit.
  ASSERT_EQ(stored.size(), 2u);
  const std::string imported = Tosser::readFile(stored[1]);
  ASSERT_GT(imported.size(), 190u);
  auto field = [](const std::string& m, std::size_t offset, std::size_t size) {
    return std::string(m.c_str() + offset, strnlen(m.c_str() + offset, size));
  };
  // The fields are from-name, to-name, subject and date, given as offset and width.
  for (const auto& [offset, size] : {std::pair{0, 36}, {36, 36}, {72, 72}, {144, 20}}) {
    EXPECT_EQ(field(imported, offset, size), field(report, offset, size)) << offset;
  }
  // Bytes 166 and 167 hold the destination node, and 172 to 175 the two net numbers. The bytes
  // between them are not compared.
  EXPECT_EQ(imported.substr(166, 2), report.substr(166, 2));
  EXPECT_EQ(imported.substr(172, 4), report.substr(172, 4));
}

TEST(Crashmail, DamagedPackets) {
  REQUIRE_TOOL(kCrashmail);
  TempDir base;
  const Tosser hub(base.at("hub"), true, "ZIP", kAreas);
  hub.write({{"TEST.ONE", kUser}, {"TEST.ONE", "Bob"}, {"TEST.TWO", kUser}});
  const auto bundles = hub.packForDownlink();
  ASSERT_EQ(bundles.size(), 1u);
  ASSERT_EQ(testing::runProgram({"/usr/bin/unzip", "-qq", "-j", bundles[0], "-d", base.at("pkt")}, base.path()).status, 0);
  const std::string good = Tosser::readFile(Tosser::files(base.at("pkt"))[0]);
  // A packet header of 58 bytes and a message header of 14 are followed by a date of 20, so the
  // first to-name starts at 92. From there the search finds the NUL that ends the first text,
  // followed by the type bytes 2 and 0 of the next message; adding 1 steps over that NUL.
  const std::size_t second = good.find(std::string("\0\x02\0", 3), 92) + 1;  // the second message's type
  ASSERT_NE(second, std::string::npos);
  std::string longName = good;
  // Replaces the to-name together with its NUL, so that nothing ends the field within its 36
  // bytes: for "Jane Doe", 9 bytes make way for 36.
  longName.replace(92, good.find('\0', 92) - 92 + 1, std::string(36, 'N'));

  // What each program does with the same damaged packet: pelna ends through its packet
  // trap (exit 1, packets kept, no report) where its reading meets the end of the file, and
  // counts on where the damage leaves the bytes readable; crashmail imports the messages
  // before the damage and renames the packet .pkt.bad.
  struct {
    const char* name;
    // The cut at second + 20 leaves the second message its 14 header bytes and 6 bytes of its
    // date. Dropping the last two bytes takes away the pair of zeros that closes a packet.
    std::string packet;
    int pelnaStatus;
    int crashmailImported;
    bool crashmailBad;
  } rows[] = {
      {"cut inside a message header", good.substr(0, second + 20), 1, 1, true},
      {"no end mark", good.substr(0, good.size() - 2), 0, 3, true},
      {"to-name of 36 bytes and no NUL", longName, 0, 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const MailDir mail(t);
    const Tosser node(t.at("node"), false, "", kAreas);
    // The packet goes straight into pelna's own directory, so no unpacking comes between the
    // damage and the counting.
    std::ofstream(mail.root + "/0000abcd.pkt", std::ios::binary) << row.packet;
    std::ofstream(node.root() + "/in/0000abcd.pkt", std::ios::binary) << row.packet;
    const ProgramResult r = mail.run();
    EXPECT_EQ(r.status, row.pelnaStatus) << r.out;
    // A run that succeeds removes the packet and leaves a report; one that fails keeps the packet
    // and leaves none. The listing file has to be gone in both cases.
    EXPECT_EQ(std::filesystem::exists(mail.root + "/0000abcd.pkt"), row.pelnaStatus != 0);
    EXPECT_EQ(Tosser::files(mail.root + "/netmail").empty(), row.pelnaStatus != 0);
    EXPECT_FALSE(std::filesystem::exists(mail.root + "/pelna.tmp"));

    // The status is left unchecked; what counts is how many messages arrive and whether the packet
    // is renamed.
    node.crashmail({"TOSS", "NOSECURITY"});
    int imported = 0;
    for (const std::string& area : kAreas) imported += Tosser::count(node.areaDir(area), kUser).first;
    EXPECT_EQ(imported, row.crashmailImported);
    EXPECT_EQ(std::filesystem::exists(node.root() + "/in/0000abcd.pkt.bad"), row.crashmailBad);
  }
}

TEST(Unpacking, PlainUnzipAsTheUnpackCommand) {
  REQUIRE_TOOL(kCrashmail);
  TempDir t;
  const Tosser hub(t.at("hub"), true, "ZIP", kAreas);
  hub.write(kMixed);
  const MailDir mail(t);
  Tosser::copyInto(hub.packForDownlink(), mail.root + "/inbound");
  // Replaces the file that MailDir wrote. With -o unzip overwrites existing files without asking,
  // which matters in a run that nobody answers, and -j drops directory names so the packets land
  // in the current directory.
  std::ofstream(mail.root + "/PELNA.CFG", std::ios::binary)
      << "5020\r\n200\r\n0\r\n" << kUser << "\r\nnetmail/\r\ninbound/\r\n/usr/bin/unzip -o -qq -j\r\n";
  const ProgramResult r = mail.run();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rows = reportRows(newestReport(mail));
  EXPECT_EQ(rows.at("TEST.ONE").received, 3);
  // The three netmails of kMixed and the one that the netmail row always adds here.
  EXPECT_EQ(rows.at("NETMAIL (CO)").received, 4);
}

TEST(Unpacking, PacketsOfTheSameNameInTwoBundlesAreBothCounted) {
  REQUIRE_TOOL("/usr/bin/zip");
  TempDir t;
  const MailDir mail(t);
  // Both archives hold a packet called 2a93cf00.pkt, since -j stores it without its directory. If
  // unpacking the second replaced the first, only one of the two areas would show up in the
  // report.
  for (const char* tag : {"ONE", "TWO"}) {
    t.write(std::string("src/") + tag + "/2a93cf00.pkt",
            testing::packet({testing::packedMessage(kUser, std::string("AREA:") + tag + "\rhola\r")}));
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

Listing readListing(const std::string& dir, const std::string& packets, const std::string& messages) {
  // The listing names are relative, so this object has to live as long as the files are being
  // read.
  const testing::CurrentDirectory here(dir);
  PosixFileSystem files;
  FileSlot slot(files);
  Listing l;
  // Entry 0 stays unused: with n = 4 the packets are in entries 1 to 4, and these are what gets
  // copied below.
  std::vector<Text> list(1001);
  float n = 0;
  slot.openForReading(packets);
  readPacketListing(slot, list, n);
  slot.close();
  l.packets.assign(list.begin() + 1, list.begin() + 1 + static_cast<long>(n));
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
  // A size of seven digits widens its column in the listing, which must not disturb the reading of
  // the name.
  t.write("big.pkt", std::string(1234567, 'z'));
  // A directory whose name matches the pattern is listed as well, so SUB.PKT is among the expected
  // packets.
  t.mkdir("sub.pkt");
  t.write("other.txt", "");
  t.write("netmail/1.msg", "");
  t.write("netmail/2.msg", "");
  t.write("netmail/12.msg", "");
  t.write("netmail/readme.msg", "");
  // The dummy SDL drivers let DOSBox run without a screen or sound, and HOME in the temporary
  // directory keeps the tester's own DOSBox settings out. Without the final "exit" it would wait
  // at its prompt.
  const ProgramResult dos = testing::runProgram(
      {"/usr/bin/dosbox", "-noconsole", "-c", "mount c " + t.path(), "-c", "c:", "-c", "dir *.pkt > dospkt.tmp",
       "-c", "dir netmail\\*.msg > dosmsg.tmp", "-c", "exit"},
      t.path(), {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + t.path()});
  // DOSBox failing to start says nothing about pelna, so the test is skipped, not failed.
  if (dos.status != 0 || !t.exists("DOSPKT.TMP")) GTEST_SKIP() << "DOSBox could not start: " << dos.out << dos.err;
  for (const auto& [line, out] : {std::pair{"DIR *.PKT >OURPKT.TMP", "ourpkt"}, {"DIR netmail/*.MSG >OURMSG.TMP", "ourmsg"}}) {
    ASSERT_EQ(testing::runProgram({testing::pelnaCommandBinary(), "/C", line}, t.path()).status, 0) << out;
  }
  const Listing dosListing = readListing(t.path(), "DOSPKT.TMP", "DOSMSG.TMP");
  const Listing ours = readListing(t.path(), "OURPKT.TMP", "OURMSG.TMP");
  // The order within a directory may differ between the two listings; only the set of names has to
  // agree.
  std::vector<Text> sortedDos = dosListing.packets, sortedOurs = ours.packets;
  std::sort(sortedDos.begin(), sortedDos.end());
  std::sort(sortedOurs.begin(), sortedOurs.end());
  EXPECT_EQ(sortedDos, (std::vector<Text>{"ABCDEFGH.PKT", "BIG.PKT", "FOO.PKT", "SUB.PKT"}));
  EXPECT_EQ(sortedOurs, sortedDos);
  EXPECT_EQ(dosListing.highest, 12);
  EXPECT_EQ(ours.highest, 12);
}

// Starts a program in the background; the caller stops it.
pid_t startBackground(const std::vector<std::string>& argv, const std::string& cwd) {
  // The child leaves through _exit, so it neither runs the parent's exit handlers nor flushes its
  // buffered output a second time. execv does not search PATH, so argv[0] has to be a path.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    // execv wants pointers to non-const char; they point into argv, which outlives the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// The address leaves the port at 0, which makes the kernel choose a free one; getsockname then
// tells which. It comes back in network byte order, hence ntohs.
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

// `port` is where this side listens. Both inbound settings name the same directory, so files
// arrive there whether or not the session had a password.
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
  // Both programs share the loopback address, so the hub listens on port + 1 and its node line
  // points at the point's port. The point has no node line because it only answers calls.
  t.write("hub.conf", binkdConfig(hub.root(), "2:5020/100", port + 1,
                                  "node 2:5020/200@fidonet 127.0.0.1:" + std::to_string(port) + " -\n"));
  t.write("point.conf", binkdConfig(t.at("point"), "2:5020/200", port, ""));
  const pid_t server = startBackground({"/usr/sbin/binkd", t.at("point.conf")}, t.path());
  // Gives the server time to start listening; a poll that still comes too early is made up for by
  // the loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ProgramResult poll;
  // Polls up to ten times, with a pause of 300 ms after each try that brought no file, and stops
  // at the first arrival.
  for (int attempt = 0; attempt < 10; ++attempt) {
    poll = testing::runProgram({"/usr/sbin/binkd", "-p", "-P", "2:5020/200", t.at("hub.conf")}, t.path());
    if (!Tosser::files(t.at("point/in")).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  const auto received = Tosser::files(t.at("point/in"));
  ASSERT_EQ(received.size(), 1u) << poll.out << Tosser::readFile(t.at("point/binkd.log"));

  // pelna on the point, with binkd's inbound directory and the unpack script.
  const MailDir mail(t, kUser, t.at("point/in") + "/");
  const ProgramResult r = mail.run();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rows = reportRows(newestReport(mail));
  // What the hub's crashmail counted when it tossed the same mail.
  const std::string log = Tosser::readFile(hub.root() + "/crashmail.log");
  // The number follows "Area TEST.ONE -- " in the hub's log, and std::stof stops at the text after
  // it. Five rounds of kMixed give TEST.ONE 15 messages.
  for (const std::string& area : kAreas) {
    const std::string line = "Area " + area + " -- ";
    const auto at = log.find(line);
    ASSERT_NE(at, std::string::npos) << area;
    EXPECT_EQ(rows.at(area).received, std::stof(log.substr(at + line.size()))) << area;
  }
  EXPECT_EQ(rows.at("NETMAIL (CO)").received, 5 * 3 + 1);
  // The run has to leave binkd's inbound directory with the same file in it as before.
  EXPECT_EQ(Tosser::files(t.at("point/in")), received);
}

}  // namespace
}  // namespace pelna
