/*
 * Drives the crashmail tosser and the program under test in scratch directories and reads back
 * what they leave. A Tosser is set up as a hub or as its downlink: its constructor writes the
 * settings, write makes packets in gen, and packForDownlink tosses them and returns the bundles,
 * which copyInto can carry into another inbound directory. MailDir lays out the directory for the
 * program under test and runs it. The remaining functions judge the result by files left over,
 * messages counted and report tables parsed.
 */
#include "testing/tosser.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "maildir/names.h"

namespace pelna::testing {

std::string repoRoot() {
  // Climbs from src/testing/tosser.cc through testing and src to the root, so the depth must
  // change if this source moves.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
}

std::string unpackProgram() { return PELNA_UNPACK_BINARY; }

bool installed(const std::string& program) { return ::access(program.c_str(), X_OK) == 0; }

namespace {

// crashmail's PACKER lines: name, pack command, unpack command, the bundle's first bytes.
const char* const kPackerLines =
    "PACKER \"ZIP\" \"/usr/bin/zip -j -q %a %f\" \"/usr/bin/unzip -j -o -q %a\" \"PK\"\n"
    "PACKER \"ARC\" \"/usr/bin/arc a %a %f\" \"/usr/bin/nomarch %a\" \"$1a\"\n"
    "PACKER \"ARJ\" \"/usr/bin/arj a -e -y %a %f\" \"/usr/bin/arj e -y %a\" \"$60$ea\"\n"
    "PACKER \"LHA\" \"/usr/bin/jlha aq %a %f\" \"/usr/bin/lhasa xqfi %a\" \"?\?-l\"\n"
    "PACKER \"7Z\" \"/usr/bin/7zz a -bd %a %f\" \"/usr/bin/7zz e -y %a\" \"7z$bc$af\"\n";

}  // namespace

Tosser::Tosser(const std::string& root, bool hub, const std::string& packer, const std::vector<std::string>& areas)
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
  p += "STATSFILE \"" + root_ + "/crashmail.stats\"\nDUPEMODE IGNORE\n";
  p += kPackerLines;
  // The two roles mirror each other: the hub is node 100 and the downlink node 200, and each one's
  // ROUTE line sends everything to the other.
  const std::string aka = hub ? "2:5020/100.0" : "2:5020/200.0";
  p += "AKA " + aka + "\n";
  if (hub) {
    // Node 1 is the sender's address that write gives its mails, so the hub has to know it besides
    // the downlink.
    p += "NODE 2:5020/1.0 \"\" \"\"\nNODE 2:5020/200.0 \"" + packer + "\" \"\" PACKNETMAIL\n";
    p += "ROUTE \"*:*/*.*\" \"2:5020/200.0\" 2:5020/100.0\n";
  } else {
    p += "NODE 2:5020/100.0 \"\" \"\"\nROUTE \"*:*/*.*\" \"2:5020/100.0\" 2:5020/200.0\n";
  }
  p += "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + root_ + "/msg/netmail\"\n";
  p += "AREA \"BAD\" " + aka + " MSG \"" + root_ + "/msg/bad\"\n";
  for (const std::string& a : areas) {
    // The area's directory is made by the same areaDir that names it in the settings, so the two
    // cannot drift apart.
    std::filesystem::create_directories(areaDir(a));
    p += "AREA \"" + a + "\" " + aka + " MSG \"" + areaDir(a) + "\"\n";
    if (hub) p += "EXPORT %2:5020/1.0 2:5020/200.0\n";
  }
  if (!hub) p += "FILTER TYPE=NETMAIL\nWRITELOG \"REPORT|%f|%o|%t|%d|%s|%x\"\n";
  std::ofstream(root_ + "/prefs") << p;
}

std::string Tosser::areaDir(const std::string& area) const {
  std::string d = area;
  // Dots become underscores, so areas that differ only in '.' against '_' would share a directory.
  std::replace(d.begin(), d.end(), '.', '_');
  return root_ + "/msg/" + d;
}

void Tosser::write(const std::vector<Mail>& mails) const {
  std::ofstream(root_ + "/text.txt") << "Hola, este es un mensaje de prueba.\nSegunda linea.\n";
  for (const Mail& m : mails) {
    std::vector<std::string> argv{kCrashwrite, "DIR", root_ + "/gen", "FROMADDR", "2:5020/1",
                                  "FROMNAME", "Test Sender", "TONAME", m.to, "SUBJECT", "prueba",
                                  "TEXT", root_ + "/text.txt"};
    // An empty area means netmail: it is addressed to node 200 but its packet goes to 100, so the
    // hub has to route it. Area mail goes to the hub itself, which exports it.
    if (m.area.empty()) {
      argv.insert(argv.end(), {"TOADDR", "2:5020/200", "PKTTOADDR", "2:5020/100"});
    } else {
      argv.insert(argv.end(), {"TOADDR", "2:5020/100", "AREA", m.area});
    }
    const ProgramResult r = runProgram(argv, root_);
    // ASSERT_EQ returns from this function at the first failure, so later mails are not written;
    // the caller goes on unless it checks for a fatal failure.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
}

ProgramResult Tosser::crashmail(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{kCrashmail, "SETTINGS", root_ + "/prefs"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, root_);
}

std::vector<std::string> Tosser::packForDownlink() const {
  // Tosses what write left in gen, so write must come first.
  const ProgramResult toss = crashmail({"TOSSDIR", root_ + "/gen", "NOSECURITY"});
  EXPECT_EQ(toss.status, 0) << toss.out;
  std::vector<std::string> bundles;
  for (const std::string& f : files(root_ + "/packet")) {
    // Files with cmindex in their names lie in the same directory but are no bundles.
    if (f.find("cmindex") == std::string::npos) bundles.push_back(f);
  }
  return bundles;
}

std::vector<std::string> Tosser::files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file()) names.push_back(e.path().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void Tosser::copyInto(const std::vector<std::string>& from, const std::string& dir) {
  for (const std::string& f : from) {
    // copy_file throws when the target exists, so a bundle cannot silently replace one of the same
    // name.
    std::filesystem::copy_file(f, dir + "/" + std::filesystem::path(f).filename().string());
  }
}

std::pair<int, int> Tosser::count(const std::string& dir, const std::string& user) {
  int all = 0, forUser = 0;
  for (const std::string& f : files(dir)) {
    if (f.size() < 4 || f.substr(f.size() - 4) != ".msg") continue;
    const std::string m = readFile(f);
    ++all;
    // The addressee is the 36-byte field at offset 36, hence the 72 bytes needed. A shorter file
    // still counts in all, but not for the user.
    if (m.size() >= 72 && std::string(m.c_str() + 36, strnlen(m.c_str() + 36, 36)) == user) ++forUser;
  }
  return {all, forUser};
}

std::string Tosser::readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Node 200 is the downlink's address, so bundles packed for the downlink fit this configuration;
// fields not named keep TestConfig's defaults. The tree lies inside t, which must outlive this
// object.
MailDir::MailDir(const TempDir& t, const std::string& user, const std::string& inbound) : root(t.at("mail")) {
  std::filesystem::create_directories(root + "/inbound");
  std::filesystem::create_directories(root + "/netmail");
  std::ofstream(root + "/" + maildir::kConfigFile, std::ios::binary)
      << configText({.node = "200", .user = user, .inbound = inbound, .unpack = unpackProgram()});
}

// The entry removes COMSPEC, so a value in the tester's own environment cannot affect the run.
ProgramResult MailDir::run() const { return runProgram({pelnaBinary()}, root, {"COMSPEC="}); }

std::vector<std::string> leftOver(const TempDir& t) {
  std::vector<std::string> names = t.list("mail");
  // Drops the names that a normal run may leave; whatever remains is unexpected, and an empty
  // result means that nothing was left behind. Only the top level is listed, not inbound or
  // netmail.
  std::erase_if(names, [](const std::string& n) {
    return n == maildir::kConfigFile || n == "inbound" || n == "netmail" || n == maildir::kLockFile ||
           n == maildir::kCountedRecord || maildir::isCountedJournalName(n);
  });
  return names;
}

std::map<std::string, TableRow> reportRows(const std::string& report) {
  std::map<std::string, TableRow> rows;
  std::size_t at = report.find("\r\n-------------+");
  if (at == std::string::npos) return rows;
  // Skips the CR LF that was matched before the rule, then goes past the one that ends it, to the
  // first row.
  at = report.find("\r\n", at + 2) + 2;
  for (;;) {
    const std::size_t end = report.find("\r\n", at);
    if (end == std::string::npos) break;
    const std::string line = report.substr(at, end - at);
    if (line.rfind("-------------+", 0) == 0) break;
    std::string name = line.substr(0, 13);
    // For a name of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, which
    // erases it all.
    name.erase(name.find_last_not_of(' ') + 1);
    // The columns are fixed: the name takes 0 to 12, the first number 14 to 33 and the second
    // starts at 35, with one separator before each number. stof skips leading blanks and throws
    // when a column holds no number; a repeated name keeps its last row.
    rows[name] = TableRow{std::stof(line.substr(14, 20)), std::stof(line.substr(35))};
    at = end + 2;
  }
  return rows;
}

std::string newestReport(const MailDir& mail) {
  std::string newest;
  long highest = -1;
  for (const std::string& f : Tosser::files(mail.root + "/netmail")) {
    // Newest means the highest number, not the latest time. Comparing as numbers puts 10.msg after
    // 9.msg, which the sorted names would not; starting from -1 lets 0 count too.
    const long n = std::strtol(std::filesystem::path(f).filename().c_str(), nullptr, 10);
    if (n > highest) {
      highest = n;
      newest = f;
    }
  }
  return newest.empty() ? "" : Tosser::readFile(newest);
}

}  // namespace pelna::testing
