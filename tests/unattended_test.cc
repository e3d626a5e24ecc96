// pelna run unattended, as binkd's exec and cron start it: runs that meet in one mail
// directory, a run killed halfway, messages that appear beside the report, the command
// line, input that never ends, and empty packets.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "dos/version.h"
#include "testing/test_support.h"
#include "testing/tosser.h"

namespace pelna {
namespace {

using testing::kUser;
using testing::MailDir;
using testing::packedMessage;
using testing::packet;
using testing::ProgramResult;
using testing::reportRows;
using testing::TableRow;
using testing::TempDir;
using Rows = std::map<std::string, TableRow>;

// Together these give 40 * 250 = 10000 messages, 5000 for each of the two areas. The 40 is also
// spelled out in the "Procesando 40 fichero(s) PKT." text that EveryRunCountsTheWholeMail looks
// for, so a new value here has to be carried over there.
constexpr int kPackets = 40;
constexpr int kMessagesPerPacket = 250;

// Every file under the mail directory with its bytes, for "left exactly as it was".
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // Keys are relative to the root and keep the leading slash, as in "/netmail/2.msg".
    // Directories get a fixed marker in place of bytes, so a directory that appears or vanishes
    // makes two snapshots differ even when it holds no file.
    const std::string name = e.path().string().substr(root.size());
    files[name] = e.is_regular_file() ? testing::Tosser::readFile(e.path().string()) : "<dir>";
  }
  return files;
}

// One ZIP bundle of kPackets packets in the inbound: half the messages in UNO for the user,
// half in DOS for someone else.
void writeBigBundle(const TempDir& t, const MailDir& mail) {
  std::vector<std::string> names;
  for (int p = 0; p < kPackets; ++p) {
    std::vector<std::string> messages;
    for (int m = 0; m < kMessagesPerPacket; ++m) {
      // Even m goes to the user and odd m to Bob, so 250 messages split 125 and 125. The run of x
      // gives each DOS message in a packet its own length, from 1 to 249 extra bytes.
      messages.push_back(m % 2 == 0 ? packedMessage(kUser, "AREA:UNO\rhola\r")
                                    : packedMessage("Bob", "AREA:DOS\rque tal\r" + std::string(m, 'x')));
    }
    char name[16];
    // The names run from 2a930000.pkt to 2a930027.pkt, twelve characters and the terminator, which
    // fits in the 16 bytes.
    std::snprintf(name, sizeof name, "%08x.pkt", 0x2a930000 + p);
    t.write(std::string("src/") + name, packet(messages));
    names.push_back(name);
  }
  // The member names are bare, and zip runs inside src below, so the bundle stores its packets
  // without a directory part.
  std::vector<std::string> argv{"/usr/bin/zip", "-q", mail.root + "/inbound/00001388.we0"};
  argv.insert(argv.end(), names.begin(), names.end());
  ASSERT_EQ(testing::runProgram(argv, t.at("src")).status, 0);
}

// In a row the first number is all messages and the second those for the user: DOS has 5000 and 0,
// since they all go to Bob. The bundle holds no netmail, yet that row reads 1 and 1; throughout
// these tests it stands one above what the packets hold, in both numbers.
const Rows kBigBundleRows{{"NETMAIL (CO)", {1, 1}},
                          {"UNO", {kPackets * kMessagesPerPacket / 2, kPackets * kMessagesPerPacket / 2}},
                          {"DOS", {kPackets * kMessagesPerPacket / 2, 0}}};

std::vector<std::string> packetFilesIn(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The size test leaves out a file whose whole name is ".pkt". Only the extensions in all lower
    // or all upper case are matched, and subdirectories are not searched. The order of the result
    // is unspecified, which does no harm here because callers compare it with an empty list.
    if (name.size() > 4 && (name.substr(name.size() - 4) == ".pkt" || name.substr(name.size() - 4) == ".PKT")) {
      found.push_back(name);
    }
  }
  return found;
}

// Runs that meet take their turns: with PELNA_UNPACK_RECOUNT=1 each one counts the whole
// mail again; without it the bundle, which no tosser takes, is counted by the first alone.
TEST(RunsTogether, EveryRunCountsTheWholeMail) {
  REQUIRE_TOOL("/usr/bin/zip");
  struct {
    int runs;
    // Pause before each run after the first, so the later ones arrive at different stages of the
    // work of the earlier ones.
    int offsetMs;
    bool recount;
  } rows[] = {{2, 0, true}, {2, 20, true}, {2, 50, true}, {3, 0, true}, {3, 10, true}, {3, 40, true},
              {2, 0, false}, {3, 10, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.runs) + " runs, " + std::to_string(row.offsetMs) + " ms apart" +
                 (row.recount ? ", recounting" : ""));
    TempDir t;
    const MailDir mail(t);
    writeBigBundle(t, mail);
    std::vector<testing::StartedProgram> started;
    for (int i = 0; i < row.runs; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(row.offsetMs));
      started.push_back(testing::startProgram({testing::pelnaBinary()}, mail.root,
                                              {"COMSPEC=", row.recount ? "PELNA_UNPACK_RECOUNT=1" : "PELNA_UNPACK_RECOUNT="},
                                              t.at("run" + std::to_string(i))));
    }
    // Which run gets its turn first is not fixed, so the test counts the runs that processed
    // packets and does not tie that to a run's index.
    int counting = 0;
    for (int i = 0; i < row.runs; ++i) {
      const ProgramResult r = testing::finishProgram(started[static_cast<std::size_t>(i)]);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      if (r.out.find("Procesando 40 fichero(s) PKT.") != std::string::npos) {
        ++counting;
      } else {
        EXPECT_NE(r.err.find("00001388.we0: counted by an earlier pass, not unpacked again"), std::string::npos) << r.err;
      }
    }
    // When recounting, every run leaves a report of its own; otherwise only the one that unpacked
    // the bundle does. Numbering begins at 2.msg, so three recounting runs must leave 2.msg, 3.msg
    // and 4.msg, each with the complete totals. A run that saw a half-unpacked bundle would show
    // up as a smaller number in one of them.
    const int reports = row.recount ? row.runs : 1;
    EXPECT_EQ(counting, reports);
    for (int n = 1; n <= reports; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(reportRows(t.read("mail/netmail/" + std::to_string(n + 1) + ".msg")), kBigBundleRows);
    }
    EXPECT_EQ(t.list("mail/netmail").size(), static_cast<std::size_t>(reports));
    EXPECT_EQ(packetFilesIn(mail.root), std::vector<std::string>{});
  }
}

// A mail directory whose unpack command holds the run inside it for as long as the file
// `hold` exists, after saying so with the file `started`.
struct HeldMailDir {
  explicit HeldMailDir(const TempDir& t) : mail(t), t_(t) {
    // The script first creates `started` and then polls `hold` every 0.02 s. It has no time limit
    // of its own, so a test must call release() before it waits for a run that is inside the
    // script to end normally.
    t.write("slow-unpack", "#!/bin/sh\n: > '" + t.at("started") + "'\nwhile [ -e '" + t.at("hold") +
                               "' ]; do sleep 0.02; done\n");
    ::chmod(t.at("slow-unpack").c_str(), 0755);
    t.write("mail/PELNA.CFG", testing::configText({.node = "200", .unpack = t.at("slow-unpack")}));
    t.write("mail/2a930000.pkt", packet({packedMessage(kUser, "AREA:UNO\rhola\r")}));
    // `hold` has to exist before any run starts, or the script would fall straight through its
    // loop and hold nothing.
    t.write("hold", "");
  }
  // Starts a run and waits until it is inside its unpack command.
  testing::StartedProgram startHolder() const {
    const auto holder = testing::startProgram({testing::pelnaBinary()}, mail.root, {"COMSPEC="}, t_.at("holder"));
    // Polls for up to 1000 * 10 ms = 10 s. The check after it is an EXPECT because a gtest ASSERT
    // cannot be used in a function that returns a value.
    for (int i = 0; i < 1000 && !t_.exists("started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(t_.exists("started"));
    return holder;
  }
  void release() const { std::filesystem::remove(t_.at("hold")); }
  MailDir mail;

 private:
  // Only a reference is kept, so the TempDir must be declared before this object and outlive it.
  const TempDir& t_;
};

// The bytes C3 B3 are the UTF-8 form of the accented o. The line end is left out so that the tests
// can both search for the text and add the newline where they compare exactly.
const std::string kWaitLine = "Otra ejecuci\xC3\xB3n de PELNA trabaja en este directorio; esperando a que termine...";

TEST(RunsTogether, ASecondRunWaitsThenDoesItsWholeJob) {
  TempDir t;
  const HeldMailDir held(t);
  const auto holder = held.startHolder();
  const auto second = testing::startProgram({testing::pelnaBinary()}, held.mail.root, {"COMSPEC="}, t.at("second"));
  // The output is read from second.out while the run is still going, for at most 5 s. The exact
  // comparison that follows shows that the waiting run has printed this one line and not yet its
  // banner. It must come before release(), after which more output may arrive at any moment.
  for (int i = 0; i < 500 && t.read("second.out").find(kWaitLine) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(t.read("second.out"), kWaitLine + "\n");
  held.release();
  const ProgramResult first = testing::finishProgram(holder);
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(first.out.find(kWaitLine), std::string::npos);
  const ProgramResult r = testing::finishProgram(second);
  EXPECT_EQ(r.status, 0) << r.out;
  // rfind with position 0 can match only at the start, so this checks that the output begins with
  // the wait line directly followed by the banner.
  EXPECT_EQ(r.out.rfind(kWaitLine + "\n" + testing::kBanner, 0), 0u) << r.out;
  // The first run took the one packet; the second found none and ended without a report.
  EXPECT_EQ(t.list("mail/netmail"), std::vector<std::string>{"2.msg"});
}

TEST(RunsTogether, ARunKilledWithItsLockDoesNotBlockTheNext) {
  TempDir t;
  const HeldMailDir held(t);
  const auto holder = held.startHolder();
  ::kill(holder.pid, SIGKILL);
  // A death by signal is reported the way a shell does it, as 128 plus the signal number: 128 + 9
  // = 137.
  EXPECT_EQ(testing::finishProgram(holder).status, 128 + SIGKILL);
  // Its unpack command outlives it, but the lock died with pelna.
  std::filesystem::remove(t.at("started"));
  // The orphaned script has already passed the line that creates `started`, so once the file is
  // removed only the new run's unpack command can bring it back. The poll below gives up after 10
  // s, well inside the 60 s lock wait, so a run stuck on the lock fails there.
  const auto next = testing::startProgram({testing::pelnaBinary()}, held.mail.root,
                                          {"COMSPEC=", "PELNA_LOCK_WAIT=60"}, t.at("next"));
  for (int i = 0; i < 1000 && !t.exists("started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(t.exists("started")) << "the next run did not reach its unpack command";
  held.release();
  const ProgramResult r = testing::finishProgram(next);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find(kWaitLine), std::string::npos) << r.out;
  // The killed run had not used up the packet: its single UNO message is still there for the next
  // run to count.
  EXPECT_EQ(reportRows(t.read("mail/netmail/2.msg")), (Rows{{"NETMAIL (CO)", {1, 1}}, {"UNO", {1, 1}}}));
}

TEST(RunsTogether, TheWaitIsBounded) {
  TempDir t;
  const HeldMailDir held(t);
  const auto holder = held.startHolder();
  // Taken once the holder is stopped inside its unpack command, so its own changes so far are
  // already included. The second snapshot must likewise be compared before release(), because the
  // holder goes on to change the directory afterwards.
  const auto before = snapshot(held.mail.root);
  const ProgramResult r =
      testing::runProgram({testing::pelnaBinary()}, held.mail.root, {"COMSPEC=", "PELNA_LOCK_WAIT=1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kWaitLine +
                       "\nERROR: otra ejecuci\xC3\xB3n de PELNA sigue trabajando en este directorio tras 1 s de espera; "
                       "no se ha hecho nada.\n");
  EXPECT_EQ(snapshot(held.mail.root), before);
  held.release();
  EXPECT_EQ(testing::finishProgram(holder).status, 0);
}

TEST(RunsTogether, TheMailPassFromBinkdAndCronAtOnce) {
  REQUIRE_TOOL(testing::kCrashmail);
  REQUIRE_TOOL("/usr/bin/flock");
  TempDir t;
  const std::vector<std::string> areas{"UNO", "DOS"};
  const testing::Tosser hub(t.at("hub"), true, "ZIP", areas);
  const testing::Tosser node(t.at("node"), false, "", areas);
  std::vector<testing::Mail> mails;
  // i % 3 picks the area and i % 2 the addressee, so each of the three groups gets 10 mails, 5 of
  // them for the user. For UNO those are 3, 9, 15, 21 and 27.
  for (int i = 0; i < 30; ++i) mails.push_back({i % 3 == 0 ? "UNO" : i % 3 == 1 ? "DOS" : "", i % 2 ? kUser : "Bob"});
  hub.write(mails);
  testing::Tosser::copyInto(hub.packForDownlink(), node.root() + "/in");
  const MailDir mail(t, kUser, node.root() + "/in/");
  t.write("after-mail.conf", "PELNA_DIR=" + mail.root + "\nTOSSER=" + testing::kCrashmail + " SETTINGS " + node.root() +
                                 "/prefs TOSS NOSECURITY\nTOSSER_DIR=" + node.root() + "\nLOG=" + t.at("log/pelna.log") +
                                 "\nLOCK=" + t.at("after-mail.lock") + "\nLOCK_WAIT=120\n");
  // pelna from the PATH, since none lies beside the script in the source tree.
  const std::vector<std::string> argv{testing::afterMailScript(), "-c", t.at("after-mail.conf")};
  const std::vector<std::string> env{
      "PATH=" + std::filesystem::path(testing::pelnaBinary()).parent_path().string() + ":/usr/bin:/bin"};
  // Both start with no pause between them, so either may go first. The log checks below therefore
  // look for one pass with a report and one without, whichever name it was started under.
  const auto binkd = testing::startProgram(argv, t.path(), env, t.at("binkd"));
  const auto cron = testing::startProgram(argv, t.path(), env, t.at("cron"));
  EXPECT_EQ(testing::finishProgram(binkd).status, 0);
  EXPECT_EQ(testing::finishProgram(cron).status, 0);
  // The first pass counted and tossed everything; the second found no mail left.
  ASSERT_EQ(t.list("mail/netmail"), std::vector<std::string>{"2.msg"}) << t.read("log/pelna.log");
  const std::string log = t.read("log/pelna.log");
  EXPECT_NE(log.find("pelna: exit status 0, report " + mail.root + "/netmail/2.msg\n"), std::string::npos) << log;
  EXPECT_NE(log.find("pelna: exit status 0, no report\n"), std::string::npos) << log;
  const Rows rows = reportRows(t.read("mail/netmail/2.msg"));
  // The expected numbers come from the message bases the tosser wrote, not from the list of mails
  // above, so the report is checked against a separate count. Netmail again stands one higher in
  // both columns.
  const auto netmail = testing::Tosser::count(node.root() + "/msg/netmail", kUser);
  EXPECT_EQ(rows.at("NETMAIL (CO)"), (TableRow{static_cast<float>(netmail.first + 1), static_cast<float>(netmail.second + 1)}));
  for (const std::string& area : areas) {
    const auto echo = testing::Tosser::count(node.areaDir(area), kUser);
    EXPECT_EQ(rows.at(area), (TableRow{static_cast<float>(echo.first), static_cast<float>(echo.second)})) << area;
  }
  EXPECT_EQ(packetFilesIn(mail.root), std::vector<std::string>{});
}

TEST(Report, AMessageThatAppearsAfterTheListingStays) {
  TempDir t;
  const MailDir mail(t);
  t.write("mail/2a930000.pkt", packet({packedMessage(kUser, "AREA:UNO\rhola\r")}));
  t.write("mail/netmail/1.msg", "one");
  t.write("mail/netmail/2.msg", "two");
  // A tosser writes 3.msg right after pelna has listed the netmail directory.
  t.write("interpreter", "#!/bin/sh\n'" + testing::pelnaCommandBinary() +
                             "' \"$@\"\nstatus=$?\ncase \"$2\" in \"DIR netmail/\"*) printf 'planted\\r\\n' > netmail/3.msg ;; esac\n"
                             "exit $status\n");
  ::chmod(t.at("interpreter").c_str(), 0755);
  // The wrapper stands in as the command interpreter: it passes each command on, keeps its exit
  // status and plants 3.msg only after a listing of netmail/. With 1.msg and 2.msg in that
  // listing, 3 would be the next free number, so the report has to notice the newcomer and move on
  // to 4.msg without overwriting it.
  const ProgramResult r = testing::runProgram({testing::pelnaBinary()}, mail.root, {"COMSPEC=" + t.at("interpreter")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(t.read("mail/netmail/3.msg"), "planted\r\n");
  EXPECT_EQ(reportRows(t.read("mail/netmail/4.msg")), (Rows{{"NETMAIL (CO)", {1, 1}}, {"UNO", {1, 1}}}));
  EXPECT_EQ(t.list("mail/netmail"), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}));
}

TEST(CommandLine, ArgumentsTouchNothing) {
  struct {
    std::string program;
    std::vector<std::string> args;
    int status;
    // A non-empty text need only occur somewhere in the stream, while an empty one means the
    // stream must have nothing in it at all.
    std::string out;  // what standard output must hold
    std::string err;  // what standard error must hold
  } rows[] = {
      {"pelna", {"--help"}, 0, "Uso: pelna [--help | --version | --check [--print VALOR]]", ""},
      {"pelna", {"-h"}, 0, "lee PELNA.CFG del directorio actual", ""},
      {"pelna", {"--version"}, 0, "pelna " + std::string(kVersion) + "\n", ""},
      {"pelna", {"-V"}, 0, "pelna " + std::string(kVersion) + "\n", ""},
      {"pelna", {"--verbose"}, 2, "", "pelna: argumento desconocido: '--verbose'"},
      {"pelna", {"inbound"}, 2, "", "'inbound'"},
      {"pelna", {"--help", "extra"}, 2, "", "'extra'"},
      {"pelna", {"--check"}, 0, "no mistakes found\n", ""},
      {"pelna", {"--check", "--print", "user"}, 0, "Jane Doe\n", ""},
      {"pelna", {"--check", "--print", "zone"}, 2, "", "no 'zone'"},
      {"pelna", {"--check", "extra"}, 2, "", "--check lleva, como mucho, --print VALOR"},
      {"pelna-command", {"--help"}, 0, "usage: pelna-command /C LINE", ""},
      {"pelna-command", {"--version"}, 0, "pelna-command " + std::string(kVersion) + "\n", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.program + " " + row.args[0]);
    TempDir t;
    const MailDir mail(t);
    // Used as the unpack command, this leaves the file `ran` behind if it is ever started. The
    // packet and the bundle written below give a normal run something to work on, so an argument
    // that wrongly let one begin would show in the snapshot or in `ran`.
    t.write("record", "#!/bin/sh\n: > '" + t.at("ran") + "'\n");
    ::chmod(t.at("record").c_str(), 0755);
    t.write("mail/PELNA.CFG", testing::configText({.node = "200", .unpack = t.at("record")}));
    t.write("mail/2a930000.pkt", packet({packedMessage(kUser, "AREA:UNO\rhola\r")}));
    t.write("mail/inbound/00001388.we0", "bundle");
    const auto before = snapshot(mail.root);
    std::vector<std::string> argv{row.program == "pelna" ? testing::pelnaBinary() : testing::pelnaCommandBinary()};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const ProgramResult r = testing::runProgram(argv, mail.root, {"COMSPEC="});
    EXPECT_EQ(r.status, row.status);
    if (row.out.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.out.find(row.out), std::string::npos) << r.out;
    }
    if (row.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
      // A refusal is exactly one line, so a usage text printed along with it would fail here.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(snapshot(mail.root), before);
    EXPECT_FALSE(t.exists("ran"));
  }
}

TEST(Input, NoKeyIsAwaitedFromAPipeOrAFifo) {
  TempDir t;
  // The directory has no PELNA.CFG, so each run stops at the configuration error, the point where
  // a wait for a key would show.
  t.mkdir("mail");
  ASSERT_EQ(::mkfifo(t.at("fifo").c_str(), 0600), 0);
  // On Linux, opening a FIFO for reading and writing does not block, and the descriptor itself
  // counts as a writer. A reader therefore never sees end of file. The pipe behaves the same
  // because this process keeps pipeEnds[1] open until both runs are over.
  const int fifo = ::open(t.at("fifo").c_str(), O_RDWR);  // a writer that never closes
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  for (const auto& [name, input] : {std::pair{"fifo", fifo}, {"pipe", pipeEnds[0]}}) {
    SCOPED_TRACE(name);
    const auto run = testing::startProgram({testing::pelnaBinary()}, t.at("mail"), {"COMSPEC="},
                                           t.at(std::string("run-") + name), input);
    // The limit of 30 turns a run that hangs on its input into a failed status check, so the test
    // itself cannot hang.
    const ProgramResult r = testing::finishProgram(run, 30);
    EXPECT_EQ(r.status, 1) << "killed while waiting for a key?";
    EXPECT_EQ(r.out, testing::kBanner + "ERROR leyendo archivo de configuraci\xC3\xB3n: PELNA.CFG\n");
  }
  ::close(fifo);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST(EmptyPackets, CountNothingAndGoWithTheOthers) {
  const std::string good1 = packet({packedMessage(kUser, "AREA:UNO\rhola\r")});
  const std::string good2 = packet({packedMessage("Bob", "AREA:DOS\rhola\r"), packedMessage(kUser, "netmail\r")});
  const std::string header(58, 'H');
  // A header of 58 bytes and the two zero bytes of the end mark make a complete packet of 60 bytes
  // with no messages. The two damaged rows below miss this by one byte each way, with 59 and 61
  // bytes.
  const std::string empty = header + std::string(2, '\0');
  const std::string padded = header + std::string(300, '\0');
  struct {
    const char* name;
    std::vector<std::string> packets;  // named a.pkt, b.pkt, ... in listing order
    int status;
  } rows[] = {
      {"empty first", {empty, good1, good2}, 0},
      {"empty between", {good1, empty, good2}, 0},
      {"empty last", {good1, good2, empty}, 0},
      {"zero padding", {good1, padded, good2}, 0},
      {"59 bytes", {good1, header + std::string(1, '\0'), good2}, 3},
      {"end mark and one more byte", {good1, header + std::string(2, '\0') + "x", good2}, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    const MailDir mail(t);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < row.packets.size(); ++i) {
      // The index gives the letter, so the packet in the middle is b.pkt. Both damaged packets sit
      // there, which is why the last check can name b.bad outright.
      names.push_back(std::string(1, static_cast<char>('a' + i)) + ".pkt");
      t.write("mail/" + names.back(), row.packets[i]);
    }
    const ProgramResult r = mail.run();
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    // A damaged one is set aside: the others are counted all the same.
    EXPECT_EQ(reportRows(testing::newestReport(mail)), (Rows{{"NETMAIL (CO)", {2, 2}}, {"UNO", {1, 1}}, {"DOS", {1, 0}}}));
    EXPECT_EQ(packetFilesIn(mail.root), std::vector<std::string>{});
    EXPECT_EQ(t.exists("mail/b.bad"), row.status != 0) << "the damaged one is kept as b.bad";
  }
}

}  // namespace
}  // namespace pelna
