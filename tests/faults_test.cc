// The real pelna meeting broken files, missing directories and full disks: each case ends
// the way its trap says, or sets a packet aside and goes on, with the exit status, the
// screen, standard error and the files as they should be, and the inbound bundles untouched.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "testing/test_support.h"
#include "testing/tosser.h"

namespace pelna {
namespace {

using testing::packedMessage;
using testing::packet;
using testing::ProgramResult;
using testing::TempDir;

using testing::kBanner;
// Puts pelna in front of unreadable files, forbidden directories, full disks and oversized input,
// and checks that it stops or carries on as expected without losing mail. The fixture gives each
// test a configured mail directory holding this marker text as an inbound bundle, and compares the
// bundle again when the test ends. Faults come from plain file operations, from a wrapped command
// interpreter, from a small tmpfs in a private mount namespace, or from running as an ordinary
// user. Status 1 goes with a run that gave up, and 3 with one that finished but left some mail
// uncounted.
const std::string kBundle = "PK\x03\x04 a bundle the tosser still needs";

struct Faults : ::testing::Test {
  TempDir dir;
  // The default numbers are in range; a test that needs others calls configure again, which
  // overwrites PELNA.CFG.
  void SetUp() override { configure("5020", "100"); }
  void configure(const std::string& net, const std::string& node, const std::string& netmail = "netmail/") {
    dir.write("PELNA.CFG", testing::configText({.net = net, .node = node, .netmail = netmail}));
    dir.mkdir("netmail");
    dir.write("inbound/00001388.mo0", kBundle);
  }
  // Runs after skipped tests too. A test that replaces the bundle has to put this text back before
  // it ends.
  void TearDown() override { EXPECT_EQ(dir.read("inbound/00001388.mo0"), kBundle) << "bundle touched"; }
  // Adds one message for the user in area ONE and one netmail message for somebody else. Each such
  // packet counted therefore raises both numbers of the ONE row by 1.
  std::string good() { return packet({packedMessage("Jane Doe", "AREA:ONE\rhola\r"), packedMessage("X", "netmail\r")}); }
  ProgramResult run(const std::vector<std::string>& env = {"COMSPEC="}) {
    return testing::runProgram({testing::pelnaBinary()}, dir.path(), env);
  }
  // An interpreter that runs `before` for lines holding `when`, then hands the line on.
  std::string interpreter(const std::string& when, const std::string& before, const std::string& after = "") {
    // The script matches its second argument, the command line, against `when`. The single quotes
    // make `when` literal, so the star in "*.PKT >" matches a star and not any text. `before` can
    // replace the real interpreter altogether by ending in exit, while `after` runs once the real
    // one has finished, which lets a test change files between a listing and its use.
    dir.write("wrap.sh", "#!/bin/sh\ncase \"$2\" in *'" + when + "'*) " + before + " ;; esac\n\"" +
                             testing::pelnaCommandBinary() + "\" \"$@\"\ncase \"$2\" in *'" + when + "'*) " +
                             (after.empty() ? ":" : after) + " ;; esac\n");
    ::chmod(dir.at("wrap.sh").c_str(), 0755);
    // Returned as a whole environment entry, ready to be handed to run.
    return "COMSPEC=" + dir.at("wrap.sh");
  }
};

// Runs pelna with a small tmpfs of `size` mounted on `mountPoint` (a directory in the test's
// directory) in a private mount namespace: `setup` runs in the mail directory `workDir`
// first, then pelna, then `after`, while the tmpfs is still there to look at. Nothing when
// this system cannot give a process a mount namespace of its own.
std::optional<ProgramResult> onASmallTmpfs(const TempDir& dir, const std::string& mountPoint, const std::string& size,
                                           const std::string& workDir, const std::string& setup, const std::string& after) {
  // The cd comes after the mount: where both name the same directory, an earlier cd would leave
  // the shell in the directory underneath. Pelna's status is saved at once, because `after` would
  // overwrite it. Status 97 is kept for a failed mount or cd and lies outside what the tests
  // expect of pelna.
  const std::string script = "mount -t tmpfs -o size=" + size + " tmpfs \"$1\" || exit 97\ncd \"$2\" || exit 97\n" + setup +
                             "\nCOMSPEC= \"$3\"\ns=$?\n" + after + "\nexit $s\n";
  // Root needs only a mount namespace; another user also needs -r, which maps it to root in a user
  // namespace so that it may mount. Private propagation keeps the mount from the rest of the
  // system. The tmpfs goes away with the namespace, so `after` must write whatever the test wants
  // to read somewhere outside it.
  ProgramResult r = testing::runProgram({"/usr/bin/unshare", ::geteuid() == 0 ? "-m" : "-rm", "--propagation", "private",
                                         "/bin/sh", "-c", script, "sh", dir.at(mountPoint), dir.at(workDir),
                                         testing::pelnaBinary()},
                                        dir.path());
  // Callers skip their test on an empty result, so a system without these namespaces does not
  // count as a failure of pelna.
  if (r.status == 97 || r.err.find("unshare failed") != std::string::npos) return std::nullopt;
  return r;
}

// The argument list that runs `argv` as an ordinary user (nobody) when the tests run as
// root, with `dir` handed over to that user, and pelna where that user can reach it; as it
// is otherwise.
std::vector<std::string> asOrdinaryUser(const TempDir& dir, std::vector<std::string> argv) {
  if (::geteuid() != 0) return argv;
  if (!argv.empty() && argv.front() == testing::pelnaBinary()) argv.front() = testing::reachableCopy(argv.front());
  testing::runProgram({"/bin/chown", "-R", "65534:65534", dir.path()}, dir.path());
  argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return argv;
}

// The trap's message goes to standard output after the banner, and the run ends with 1 before it
// looks for packets.
TEST_F(Faults, UnreadableConfiguration) {
  ::unlink(dir.at("PELNA.CFG").c_str());
  // Mode 0 stops an ordinary user but not root, so each needs its own way to make the file
  // unreadable.
  if (::geteuid() == 0) {
    dir.mkdir("PELNA.CFG");  // root reads any file: a directory cannot be read by anyone
  } else {
    dir.write("PELNA.CFG", "5020\r\n");
    ::chmod(dir.at("PELNA.CFG").c_str(), 0);
  }
  const ProgramResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "ERROR leyendo archivo de configuración: PELNA.CFG\n");
}

// A directory in the listing's place defeats both the writing of the listing and the clean-up
// after it. The output is compared for 41 characters past the banner: 17 for the first message, 2
// newlines and 22 for "Path/File access error". What follows is left open.
TEST_F(Faults, PelnaTmpThatCannotBeWritten) {
  dir.mkdir("PELNA.TMP");
  dir.write("A.PKT", good());
  const ProgramResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pelna: PELNA.TMP cannot be written: it is a directory\n");
  // The listing trap cannot remove a directory either: the failure report says why.
  EXPECT_EQ(r.out.substr(0, kBanner.size() + 41), kBanner + "ERROR de lectura.\n\nPath/File access error");
  EXPECT_TRUE(dir.exists("PELNA.TMP"));
  // No packet may be consumed when the listing could not be made.
  EXPECT_TRUE(dir.exists("A.PKT"));
}

// One bad entry must not cost the others their count: A.PKT is counted and removed in each row,
// and the status is 3 because something was left out. The FIFO matters because an ordinary open
// for reading would wait for a writer and hang the run.
TEST_F(Faults, AListedPacketThatCannotBeReadIsNamedAndSkipped) {
  struct {
    const char* name;
    std::function<void(Faults&)> arrange;
    std::vector<std::string> env;
    std::string err;
  } rows[] = {
      {"a directory", [](Faults& f) { f.dir.mkdir("SUB.PKT"); }, {"COMSPEC="},
       "pelna: SUB.PKT: cannot be read (SUB.PKT is a directory); left as it is, not counted\n"},
      {"a FIFO", [](Faults& f) { ::mkfifo(f.dir.at("SUB.PKT").c_str(), 0644); }, {"COMSPEC="},
       "pelna: SUB.PKT: cannot be read (SUB.PKT is not a regular file); left as it is, not counted\n"},
      {"gone after the listing", [](Faults& f) { f.dir.write("SUB.PKT", f.good()); }, {},
       "pelna: SUB.PKT: cannot be read (file not found: SUB.PKT); left as it is, not counted\n"},
  };
  // The rows are not const because an empty env is filled in below; the interpreter script needs
  // the test's directory, which the table does not use.
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    dir.write("A.PKT", good());
    row.arrange(*this);
    // The removal is tied to the command that lists packets and happens after it, so the name is
    // in the listing but the file is gone when pelna opens it.
    if (row.env.empty()) row.env = {interpreter("*.PKT >", ":", "rm -f SUB.PKT")};
    const ProgramResult r = run(row.env);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, row.err);
    EXPECT_NE(r.out.find("ONE          - 1                  - 1\n"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("A.PKT"));
    EXPECT_FALSE(dir.exists("pelna.tmp"));
    EXPECT_EQ(dir.list("netmail"), std::vector<std::string>{"2.msg"});
    // Opening a missing packet must not create an empty one in its place.
    EXPECT_FALSE(std::string(row.name) == "gone after the listing" && dir.exists("sub.pkt")) << "never created";
    // All rows share one directory, so the odd entry has to go, whether it is a directory, a FIFO
    // or already missing. The report goes too, since the next row expects 2.msg again.
    std::filesystem::remove_all(dir.at("SUB.PKT"));
    ::unlink(dir.at("netmail/2.msg").c_str());
  }
}

TEST_F(Faults, TruncatedPacketAmongGoodOnes) {
  dir.write("A.PKT", good());
  // The packet header takes 58 bytes, then the message has 14 bytes of fixed fields, 20 of date
  // and 9 for "Jane Doe" with its zero. The from-name thus starts at 101, and a cut at 105 leaves
  // 4 bytes of it. The damage is reported at 58, where the unfinished message starts.
  dir.write("B.PKT", good().substr(0, 105));  // inside the first from-name
  dir.write("C.PKT", good());
  const ProgramResult r = run();
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "pelna: B.PKT: damaged at byte 58: a message ends inside its header; kept as B.bad; "
                   "0 messages before the damage counted\n");
  // The two whole packets give 2 and 2; the cut one adds nothing, as its only message is
  // incomplete.
  EXPECT_NE(r.out.find("ONE          - 2                  - 2\n"), std::string::npos) << r.out;
  // The damaged packet is kept under another name, so a later listing of packets does not pick it
  // up again, while the two good ones are gone.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"B.bad", "PELNA.CFG", "inbound", "netmail", "pelna.lck"}));
  EXPECT_EQ(dir.list("netmail"), std::vector<std::string>{"2.msg"});
}

TEST_F(Faults, TheListingCommandCannotWritePelnaTmp) {
  // pelna run as an ordinary user; PELNA.TMP, or the directory, is root's (after a run as
  // root), or read-only. An old listing that names a packet is never read in its place.
  const bool root = ::geteuid() == 0;
  struct {
    const char* name;
    bool rootsFile;       // PELNA.TMP made root's (needs root)
    bool directoryIsRoots;  // the directory root's when the tests run as root, else read-only
    std::string err;
  } rows[] = {
      {"PELNA.TMP belongs to root", true, false, "pelna: PELNA.TMP cannot be written: it belongs to root\n"},
      {"the directory cannot be written", false, true,
       "pelna: PELNA.TMP cannot be written: the directory " + dir.path() + (root ? " belongs to root\n" : " is read-only\n")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Leaves out this row alone; the other one still works for an ordinary user.
    if (row.rootsFile && !root) continue;  // only root makes files of another user
    dir.write("A.PKT", good());
    // Has to come before the ownership changes below, which it would undo.
    const auto argv = asOrdinaryUser(dir, {testing::pelnaBinary()});
    // The old listing is removed so that only the directory stands in the way. The lock file is
    // made beforehand and left writable to everybody, because the run could not create it in a
    // read-only directory and would stop there instead of at the listing.
    if (row.directoryIsRoots) {
      ::unlink(dir.at("pelna.tmp").c_str());
      dir.write("pelna.lck", "");
      ::chmod(dir.at("pelna.lck").c_str(), 0666);
      if (root) ::chown(dir.path().c_str(), 0, 0);
      ::chmod(dir.path().c_str(), 0555);
    } else {
      // The stale listing names A.PKT, which exists. If pelna fell back on it, the packet would be
      // processed, and the checks on A.PKT and on the empty netmail directory would fail.
      dir.write("pelna.tmp", "A        PKT        100 12-22-26   2:50p\r\nOLD      PKT        100 12-22-26   2:50p\r\n");
      ::chown(dir.at("pelna.tmp").c_str(), 0, 0);
      ::chmod(dir.at("pelna.tmp").c_str(), 0644);
    }
    const ProgramResult r = testing::runProgram(argv, dir.path(), {"COMSPEC="});
    ::chmod(dir.path().c_str(), 0755);
    // Gives the directory back to the ordinary user, as asOrdinaryUser had left it.
    if (root) ::chown(dir.path().c_str(), 65534, 65534);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "ERROR de lectura.\n");
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(dir.read("A.PKT"), good());
    EXPECT_EQ(dir.list("netmail"), std::vector<std::string>{});
  }
}

TEST_F(Faults, TheListingOnAFullDisk) {
  dir.write("src/A.PKT", good());
  dir.mkdir("mail");
  // Here the tmpfs is the mail directory itself, so the files are copied in after the mount, from
  // the directory the shell came from, which is $OLDPWD. The filler grows until writing fails, and
  // the closing ":" hides that expected failure. The names left are written one level up, on the
  // ordinary disk.
  const auto r = onASmallTmpfs(dir, "mail", "256k", "mail",
                               "cp -a \"$OLDPWD\"/src/. . && cp \"$OLDPWD\"/PELNA.CFG . && mkdir netmail inbound && "
                               "{ cat /dev/zero > filler; } 2>/dev/null; :",
                               "ls -A > ../left.txt");
  if (!r) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(r->status, 1) << r->out << r->err;
  EXPECT_EQ(r->out, kBanner + "ERROR de lectura.\n");
  EXPECT_NE(r->err.find("pelna: PELNA.TMP cannot be written: no space left on device\n"), std::string::npos) << r->err;
  // The empty lock file still fits on the full disk because it needs no data block. No partial
  // listing may remain beside the packet.
  EXPECT_EQ(dir.read("left.txt"), "A.PKT\nPELNA.CFG\nfiller\ninbound\nnetmail\npelna.lck\n") << "the packet stays";
}

// The failure comes later than in the listing tests: the line with the packet count is already on
// the screen when the report cannot be opened.
TEST_F(Faults, ReadOnlyNetmailDirectory) {
  dir.write("A.PKT", good());
  const auto argv = asOrdinaryUser(dir, {testing::pelnaBinary()});  // root writes into read-only directories
  ::chmod(dir.at("netmail").c_str(), 0555);
  const ProgramResult r = testing::runProgram(argv, dir.path(), {"COMSPEC="});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "Procesando 1 fichero(s) PKT.\nERROR de escritura en disco.\n");
  // The comparison covers the first 40 characters, up to "(ope", and leaves the system's reason
  // open.
  EXPECT_EQ(r.err.substr(0, 40), "pelna: the report cannot be written (ope") << r.err;
}

// Both names pelna would try first are links: writing through 2.msg would fail with a full disk,
// and writing through 3.msg would create elsewhere.txt. The faked listing claims there are no
// messages, so pelna has to notice the taken names when it creates the file, and moves on to
// 4.msg.
TEST_F(Faults, ReportIsNeverWrittenThroughALinkOfItsName) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  dir.write("A.PKT", good());
  ASSERT_EQ(::symlink("/dev/full", dir.at("netmail/2.msg").c_str()), 0);
  ASSERT_EQ(::symlink(dir.at("elsewhere.txt").c_str(), dir.at("netmail/3.msg").c_str()), 0);
  // The message listing would show 2.msg, so the interpreter is made to show none.
  const ProgramResult r = run({interpreter("*.MSG", "printf 'File not found\\r\\n' > PELNA.TMP; exit 0")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("NETMAIL (CO) - 2"), std::string::npos) << "the table was shown";
  EXPECT_FALSE(dir.exists("A.PKT"));
  EXPECT_FALSE(dir.exists("elsewhere.txt"));
  EXPECT_EQ(dir.list("netmail"), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  // Confirms that 4.msg is the report itself, by the sender's name at its start.
  EXPECT_EQ(dir.read("netmail/4.msg").substr(0, 18), testing::kReportSender.substr(0, 18));
}

TEST_F(Faults, DiskFullWhileTheReportIsWritten) {
  std::vector<std::string> messages;
  // Every message has an area of its own, so the report needs 300 rows of about 39 bytes, some
  // 11,700 in all, against a disk of 4k.
  for (int i = 0; i < 300; ++i) messages.push_back(packedMessage("X", "AREA:AREA." + std::to_string(i) + "\rtext\r"));
  dir.write("A.PKT", packet(messages));
  // Only the netmail directory is small; the packet and the list of what is left stay on the
  // ordinary disk.
  const auto r = onASmallTmpfs(dir, "netmail", "4k", ".", ":", "ls -A netmail > netmail.txt");
  if (!r) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(r->status, 1);
  EXPECT_EQ(r->out.substr(r->out.size() - 29), "ERROR de escritura en disco.\n");
  EXPECT_EQ(r->err, "pelna: netmail/2.MSG: cannot be written whole (no space left on device); removed, no report left\n");
  EXPECT_EQ(dir.read("netmail.txt"), "") << "no part of a report is left as a message";
  // Rows reach the screen as the report is written and not after it, so the output tells how far
  // the run came.
  EXPECT_NE(r->out.find("AREA.0       - 1"), std::string::npos) << "the rows shown before the failure stay";
  EXPECT_EQ(r->out.find("AREA.299"), std::string::npos) << "nothing is shown after the failure";
}

// The values lie outside the signed 16-bit range of -32768 to 32767, -32769 by just one. The
// failure appears only while the report is being written, so the part already on disk has to be
// removed again.
TEST_F(Faults, NetOrNodeOutOfRange) {
  struct {
    const char* net;
    const char* node;
    // Serves only the failure text of the last check; no check measures it.
    std::size_t written;
  } rows[] = {{"5020", "99999", 166}, {"40000", "100", 172}, {"-32769", "1", 172}};  // written before the failure
  for (const auto& row : rows) {
    SCOPED_TRACE(row.net + std::string("/") + row.node);
    configure(row.net, row.node);
    dir.write("A.PKT", good());
    const ProgramResult r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kBanner + "Procesando 1 fichero(s) PKT.\nERROR de escritura en disco.\n");
    EXPECT_NE(r.err.find("pelna: netmail/2.MSG: cannot be written whole ("), std::string::npos) << r.err;
    EXPECT_EQ(dir.list("netmail"), std::vector<std::string>{}) << "the " << row.written << " bytes are removed";
  }
}

TEST_F(Faults, ThousandPacketsAndThousandAreas) {
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X.PKT", i);
    // Every tenth message is for the user, which makes 100 of the 1,000.
    dir.write(name, packet({packedMessage(i % 10 == 0 ? "Jane Doe" : "X", "AREA:A" + std::to_string(i) + "\rtext\r")}));
  }
  const ProgramResult r = run();
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
  const std::string report = dir.read("netmail/2.msg");
  std::size_t rows = 0;
  // Each row follows a line end and starts with the A of its area. The search goes on 2 characters
  // later, at that A, so the line end before the next row is not missed.
  for (std::size_t at = report.find("\r\nA"); at != std::string::npos; at = report.find("\r\nA", at + 2)) ++rows;
  EXPECT_EQ(rows, 1000u);
  EXPECT_NE(report.find("\r\nA0           - 1                  - 1\r\n"), std::string::npos);
  EXPECT_NE(report.find("\r\nA999         - 1                  - 0\r\n"), std::string::npos);
  // The totals are one above what the packets hold: 1,000 areas and messages become 1,001, and the
  // user's 100 become 101. The extra one is the NETMAIL row's.
  EXPECT_NE(report.find("\r\n1001           1001                 101\r\n"), std::string::npos);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"PELNA.CFG", "inbound", "netmail", "pelna.lck"}));
}

TEST_F(Faults, PacketsPastTheListOfABundleAreCountedByTheNextRun) {
  // One bundle of 1,003 packets: the unpacker places the 1,000 that one pass counts, and the
  // rest with the next pass; the bundle stays in the inbound.
  if (!testing::installed("/usr/bin/zip")) GTEST_SKIP() << "no zip";
  ::unlink(dir.at("inbound/00001388.mo0").c_str());
  dir.mkdir("src");
  std::vector<std::string> zip{"/usr/bin/zip", "-q", "-j", dir.at("inbound/00001388.mo0")};
  for (int i = 0; i < 1003; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08x.pkt", i);
    dir.write(std::string("src/") + name, packet({packedMessage("X", "netmail\r")}));
    zip.push_back(dir.at(std::string("src/") + name));
  }
  ASSERT_EQ(testing::runProgram(zip, dir.path()).status, 0);
  dir.write("PELNA.CFG", testing::configText({.unpack = testing::unpackProgram()}));
  const ProgramResult first = run();
  EXPECT_EQ(first.status, 3) << first.err;
  EXPECT_NE(first.out.find("NETMAIL (CO) - 1001 "), std::string::npos);
  EXPECT_NE(first.err.find("pelna-unpack: inbound/00001388.mo0: unpacked in part, its packets 1 to 1000: it would place "
                           "more than the 1000 packets one pass counts; the rest wait for the next pass\n"),
            std::string::npos)
      << first.err;
  const ProgramResult second = run();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("NETMAIL (CO) - 4 "), std::string::npos) << second.out << second.err;
  const ProgramResult third = run();
  EXPECT_EQ(third.out, kBanner) << "nothing counted twice: " << third.out << third.err;
  ::unlink(dir.at("inbound/00001388.mo0").c_str());
  dir.write("inbound/00001388.mo0", kBundle);  // what TearDown looks for
}

TEST_F(Faults, PacketsPastTheListAreCountedByTheNextRun) {
  for (int i = 0; i < 1003; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X.PKT", i);
    dir.write(name, packet({packedMessage("X", "netmail\r")}));
  }
  const ProgramResult first = run();
  EXPECT_EQ(first.status, 3);
  EXPECT_NE(first.out.find("Procesando 1000 fichero(s) PKT.\n"), std::string::npos);
  EXPECT_NE(first.out.find("NETMAIL (CO) - 1001 "), std::string::npos);
  EXPECT_EQ(first.err, "pelna: 3 packets past the 1,000 a run can list were left for the next run\n");
  // Names count up from 0 in hexadecimal, so 3E7 is 999, the 1,000th packet and the last one
  // listed, and 3E8 is the first one left.
  EXPECT_FALSE(dir.exists("000003E7.PKT"));
  EXPECT_TRUE(dir.exists("000003E8.PKT")) << "the 1,001st stays";
  const ProgramResult second = run();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("Procesando 3 fichero(s) PKT.\n"), std::string::npos);
  // The first run's 1,001 and this 4 each hold one more than their packets, so together they
  // account for 1,003.
  EXPECT_NE(second.out.find("NETMAIL (CO) - 4 "), std::string::npos) << "1,000 and 3: every packet counted once";
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"PELNA.CFG", "inbound", "netmail", "pelna.lck"}));
}

// pelna.lck is never created through a link: one that points nowhere (here, outside the
// mail directory) stops the pass with its reason; one to a file that is there still serves.
TEST_F(Faults, TheLockIsNeverCreatedThroughALink) {
  dir.write("A.PKT", good());
  dir.mkdir("elsewhere");
  ASSERT_EQ(::symlink(dir.at("elsewhere/victim").c_str(), dir.at("pelna.lck").c_str()), 0);
  const ProgramResult dangling = run();
  EXPECT_EQ(dangling.status, 1) << dangling.err;
  EXPECT_FALSE(dir.exists("elsewhere/victim")) << "a file was created outside the mail directory";
  EXPECT_NE(dangling.err.find("pelna: pelna.lck cannot be taken: it is a symbolic link to nothing"), std::string::npos)
      << dangling.err;
  EXPECT_TRUE(dir.exists("A.PKT")) << "nothing was done";

  dir.write("elsewhere/victim", "");
  const ProgramResult linked = run();
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_FALSE(dir.exists("A.PKT"));
}

// Without /proc (a container or chroot that has none) pelna still finds its interpreter
// beside itself, by the path it was started by or on PATH.
TEST_F(Faults, WithoutProcTheInterpreterIsFoundBesidePelna) {
  if (testing::kSanitized) GTEST_SKIP() << "a sanitizer's runtime needs /proc";
  const std::string bin = testing::pelnaBinary().substr(0, testing::pelnaBinary().rfind('/'));
  struct {
    const char* name;
    std::string command;
  } rows[] = {
      {"by its path", "COMSPEC= \"$2\"/pelna"},
      {"on PATH", "COMSPEC= PATH=\"$2:$PATH\" pelna"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dir.write("A.PKT", good());
    const std::string script = "mount -t tmpfs tmpfs /proc || exit 97\ncd \"$1\" || exit 97\n" + row.command + "\n";
    const ProgramResult r = testing::runProgram({"/usr/bin/unshare", ::geteuid() == 0 ? "-m" : "-rm", "--propagation",
                                                 "private", "/bin/sh", "-c", script, "sh", dir.path(), bin},
                                                dir.path());
    if (r.status == 97 || r.err.find("unshare failed") != std::string::npos) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ONE          - 1"), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(dir.exists("A.PKT"));
  }
}

}  // namespace
}  // namespace pelna
