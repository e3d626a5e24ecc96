// The real pelna, run in a temporary mail directory as a sysop runs it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/config_cases.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::bytes;
using testing::packedMessage;
using testing::packet;
using testing::ProgramResult;
using testing::TempDir;

using testing::kBanner;

using Config = testing::TestConfig;

// Runs the pelna binary as a child process in a temporary directory and checks what it leaves
// there: exit status, screen text, files, and the command lines it hands to its interpreter. A
// test writes a configuration and then packets and old messages, run() starts the program in that
// directory, and the test compares the results. COMSPEC picks the interpreter: empty by default, a
// script that records its lines, or a path that does not exist. Packets, messages and reports are
// compared as raw bytes, so the layout of the stored message header matters throughout.
struct PelnaRun : ::testing::Test {
  TempDir dir;
  void configure(const Config& c) {
    // The apostrophe line comes first, so the runs also show that such a line is skipped and does
    // not shift the values after it.
    dir.write("PELNA.CFG", "' pelna test\r\n" + testing::configText(c));
    // The two directory names are fixed and do not follow c. A test that sets another netmail name
    // has to create that directory itself, or leave it out on purpose.
    dir.mkdir("inbound");
    dir.mkdir("netmail");
  }
  // COMSPEC is set though empty, so the caller's own setting does not choose the interpreter. A
  // given env replaces the default whole.
  ProgramResult run(const std::vector<std::string>& env = {"COMSPEC="}) {
    return testing::runProgram({testing::pelnaBinary()}, dir.path(), env);
  }
  // A COMSPEC that records each line it is given, then hands it to pelna-command.
  std::string recordingInterpreter() {
    // The command line is the interpreter's second argument. It is appended, so lines.log keeps
    // the order of the calls, and exec passes the exit status of pelna-command on unchanged.
    dir.write("record.sh", "#!/bin/sh\nprintf '%s\\n' \"$2\" >> \"" + dir.at("lines.log") +
                               "\"\nexec \"" + testing::pelnaCommandBinary() + "\" \"$@\"\n");
    ::chmod(dir.at("record.sh").c_str(), 0755);
    return "COMSPEC=" + dir.at("record.sh");
  }
  // The default is the number a first report gets in a directory with no message above 1.
  std::string report(const std::string& name = "netmail/2.msg") { return dir.read(name); }
};

TEST_F(PelnaRun, NoConfiguration) {
  // A listing with known content shows whether pelna touched the directory before it gave up.
  dir.write("PELNA.TMP", "old");
  const ProgramResult r = run();
  EXPECT_EQ(r.status, 1);
  // The banner is printed before the configuration is read, and the error goes to standard output
  // after it.
  EXPECT_EQ(r.out, kBanner + "ERROR leyendo archivo de configuración: PELNA.CFG\n");
  EXPECT_EQ(dir.read("PELNA.TMP"), "old");
}

TEST_F(PelnaRun, NoPacketLeavesTheListing) {
  configure({});
  // The unpack command here is `true`, so this bundle stays packed and no packet appears.
  dir.write("inbound/0000abcd.su0", "bundle");
  const ProgramResult r = run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kBanner);
  // Finding no packet is a success without a table. The listing, asked for as PELNA.TMP and read
  // here in lower case, stays on disk.
  EXPECT_NE(dir.read("pelna.tmp").find("File not found"), std::string::npos);
  EXPECT_EQ(dir.read("inbound/0000abcd.su0"), "bundle");
}

TEST_F(PelnaRun, OverlongUnpackLineRunsNothing) {
  Config c;
  c.unpack = "touch ran " + std::string(110, 'x');
  configure(c);
  const ProgramResult r = run({recordingInterpreter()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kBanner + "ERROR  0  5 \n");
  // The recording script would create lines.log at its first call, so its absence proves that no
  // interpreter was started, not even for the listing.
  EXPECT_FALSE(dir.exists("lines.log"));
  EXPECT_FALSE(dir.exists("ran"));
}

TEST_F(PelnaRun, MissingInterpreter) {
  configure({});
  const ProgramResult r = run({"COMSPEC=" + dir.at("no-such-command")});
  EXPECT_EQ(r.status, 1);
  // An interpreter that cannot be started gives the same status and screen line as an unpack line
  // that is too long.
  EXPECT_EQ(r.out, kBanner + "ERROR  0  5 \n");
}

TEST_F(PelnaRun, EmptyUnpackCommandAndInbound) {
  // Five values only: net, node, point, user and netmail. The inbound and the unpack command have
  // no lines and read as empty.
  dir.write("PELNA.CFG", "5020\r\n100\r\n0\r\nJane Doe\r\nnetmail/\r\n");
  const ProgramResult r = run({recordingInterpreter()});
  EXPECT_EQ(r.status, 3) << r.out << "the empty unpack command is a bad command";
  // The first line is the empty command, a blank, the empty inbound and "*.*". Its failure does
  // not stop the run, which still lists packets. With none found, the message listing is not asked
  // for.
  EXPECT_EQ(dir.read("lines.log"), " *.* >NUL\nDIR *.PKT >PELNA.TMP\n");
}

std::string crlf(const std::string& lines) {
  std::string out;
  // "a\nb\n" becomes "a\r\nb\r\n". The input must hold bare LF, since a CR already there would be
  // doubled.
  for (char c : lines) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST_F(PelnaRun, WholeJob) {
  configure({});
  // Between them the two packets hold seven messages: two netmails, three for FIDO.ES, one for
  // R34.ES and one for TEST. The 3000-character text must still count as one message.
  dir.write("0000AAAA.PKT", packet({packedMessage("Jane Doe", "AREA:FIDO.ES\rhola\r"),
                                    packedMessage("Bob", "AREA:FIDO.ES\rhola\r"),
                                    packedMessage("Jane Doe", "netmail\r"),
                                    packedMessage("Jane Doe", "AREA:R34.ES\r" + std::string(3000, 't'))}));
  dir.write("0000bbbb.pkt", packet({packedMessage("Bob", "AREA:TEST\rx\r"),
                                    packedMessage("Jane Doe", "AREA:FIDO.ES\ry\r"),
                                    packedMessage("jane doe", "otro mensaje\r")}));
  dir.write("netmail/1.msg", "");
  dir.write("netmail/2.msg", "");
  // The numbers must be compared as numbers: sorted as text, 2.msg comes after 12.msg and the
  // report would become 3.msg.
  dir.write("netmail/12.msg", std::string(2000, 'o'));
  dir.write("inbound/0000abcd.mo1", "bundle");
  const ProgramResult r = run({recordingInterpreter()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Netmail starts at 1 and 1. Two netmails make 3 received, but only "Jane Doe" adds to her
  // column, because "jane doe" differs in case. The last line gives 4 areas, 3+3+1+1 = 8 messages
  // and 2+2+1+0 = 5 for her.
  const std::string table =
      "Area         - Mensajes recibidos - Mensajes para Jane Doe\n"
      "-------------+--------------------+-----------------------\n"
      "NETMAIL (CO) - 3                  - 2\n"
      "FIDO.ES      - 3                  - 2\n"
      "R34.ES       - 1                  - 1\n"
      "TEST         - 1                  - 0\n"
      "-------------+--------------------+-----------------------\n"
      "4              8                    5\n";
  EXPECT_EQ(r.out, kBanner + "Procesando 2 fichero(s) PKT.\n" + table);
  const std::string msg = report("netmail/13.msg");
  // 206 is the 190-byte message header plus two 8-byte point lines. The assertion comes first
  // because substr throws when its start is past the end.
  ASSERT_GE(msg.size(), 206u);
  EXPECT_EQ(msg.substr(206), crlf(table) + std::string(1, '\0'));
  // Both packets and the listing are gone, while the lock file stays behind after a normal run.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"PELNA.CFG", "inbound", "lines.log", "netmail", "pelna.lck", "record.sh"}));
  EXPECT_EQ(dir.list("netmail"), (std::vector<std::string>{"1.msg", "12.msg", "13.msg", "2.msg"}));
  EXPECT_EQ(dir.read("inbound/0000abcd.mo1"), "bundle");
  EXPECT_EQ(dir.read("lines.log"),
            "true inbound/*.* >NUL\nDIR *.PKT >PELNA.TMP\nDIR netmail/*.MSG >PELNA.TMP\n")
      << "pelna deletes the listed packets itself";
}

TEST_F(PelnaRun, NetmailDirectoryWithABlankInItsName) {
  Config c;
  c.netmail = "net mail/";
  configure(c);
  dir.write("net mail/5.msg", "an old message");
  dir.write("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  const ProgramResult r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("net mail/5.msg"), "an old message");
  // The listing line holds the directory name without quotes. Had it been split at the blank,
  // message 5 would be missed and the report would be numbered 2.
  EXPECT_TRUE(dir.exists("net mail/6.msg"));
}

TEST_F(PelnaRun, MissingNetmailDirectory) {
  Config c;
  c.netmail = "nomail/";
  configure(c);
  dir.write("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  const ProgramResult r = run();
  EXPECT_EQ(r.status, 1);
  // The count is announced, but no table follows when the report cannot be written.
  EXPECT_EQ(r.out, kBanner + "Procesando 1 fichero(s) PKT.\nERROR de escritura en disco.\n");
  EXPECT_FALSE(dir.exists("A.PKT"));
  EXPECT_FALSE(dir.exists("pelna.tmp"));
}

TEST_F(PelnaRun, TruncatedPacketIsKeptAsBadAndTheOthersAreCounted) {
  configure({});
  dir.write("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  // 80 bytes are the 58 of the packet header and 22 of the first message, too few for that
  // message's own header.
  dir.write("B.PKT", packet({packedMessage("Jane Doe", "hello\r")}).substr(0, 80));
  const ProgramResult r = run();
  EXPECT_EQ(r.status, 3);
  // 29 is the length of the "Procesando" line with its LF.
  EXPECT_EQ(r.out.substr(0, kBanner.size() + 29), kBanner + "Procesando 2 fichero(s) PKT.\n");
  // The starting 1 plus the message of A.PKT makes 2, so the damaged packet adds nothing.
  EXPECT_NE(r.out.find("NETMAIL (CO) - 2                  - 2\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "pelna: B.PKT: damaged at byte 58: a message ends inside its header; kept as B.bad; "
                   "0 messages before the damage counted\n");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"B.bad", "PELNA.CFG", "inbound", "netmail", "pelna.lck"}));
  EXPECT_EQ(dir.list("netmail"), std::vector<std::string>{"2.msg"});
}

// The whole report of a run, byte for byte, the date field masked by position.
TEST_F(PelnaRun, WholeReportByteForByte) {
  // Numbers are stored low byte first: 5020 is 0x139C, so 9C 13, and 300 is 0x012C, so 2C 01.
  // Halves go to the even number, 2.5 to 2 and 3.5 to 4. Text without a number gives 0, as do the
  // points -2 and 40000.
  struct {
    const char* name;
    Config config;
    std::string node, net, point;  // the header's bytes
    // True where the configured user is "Jane Doe", to whom the loop's packet is addressed.
    bool forUser;
  } rows[] = {
      {"usual", {}, bytes({100, 0}), bytes({0x9C, 0x13}), bytes({0, 0}), true},
      {"36-character user, no point", {"1", "12", "", std::string(36, 'u')}, bytes({12, 0}), bytes({1, 0}),
       bytes({0, 0}), false},
      {"empty user, net -1, point 7", {"-1", "2.5", "7", ""}, bytes({2, 0}), bytes({0xFF, 0xFF}),
       bytes({7, 0}), false},
      {"3.5 and a letter", {"abc", "3.5", " 0 ", "Jane Doe"}, bytes({4, 0}), bytes({0, 0}), bytes({0, 0}), true},
      {"point 300", {.point = "300"}, bytes({100, 0}), bytes({0x9C, 0x13}), bytes({0x2C, 0x01}), true},
      {"negative point", {.point = "-2"}, bytes({100, 0}), bytes({0x9C, 0x13}), bytes({0, 0}), true},
      {"point past 16 bits", {.point = "40000"}, bytes({100, 0}), bytes({0x9C, 0x13}), bytes({0, 0}), true},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows set only the first four values at most, so the directories and the command are
    // filled in here, which is why the loop variable is not const.
    row.config.netmail = "netmail/";
    row.config.inbound = "inbound/";
    row.config.unpack = "true";
    configure(row.config);
    // The upper-case extension must be counted, and none of these '~' may turn up in the report.
    dir.write("netmail/1.MSG", std::string(5000, '~'));
    dir.write("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
    const ProgramResult r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    // Read and then deleted: with 2.msg left in place, the next row's report would be numbered 3.
    const std::string msg = report("netmail/2.msg");
    ::unlink(dir.at("netmail/2.msg").c_str());

    const std::string& user = row.config.user;
    // The netmail row starts at one message for the user, as every report's does.
    const std::string forUser = row.forUser ? "2" : "1";
    // The fields are 36, 36, 72 and 20 bytes, then 26 bytes of numbers, 190 in all. A 36-character
    // user fills his field and leaves no NUL. The point lines repeat the configured text even
    // where the header's number is 0. The literal is split before FMPT because F is a hex digit
    // and would join the \x01.
    const std::string want =
        testing::kReportSender + std::string(3, '\0') + user + std::string(36 - user.size(), '\0') +
        "Informe de \xA0reas de ECHOMAIL que han recibido mensajes." + std::string(17, '\0') +
        "99 Aaa 99  99:99:99" + std::string(1, '\0') + bytes({0, 0}) + row.node + row.node + bytes({0, 0}) +
        row.net + row.net + bytes({0, 0, 0, 0}) + row.point + row.point + bytes({0, 0, 1, 0, 0, 0}) +
        "\x01TOPT " + row.config.point + "\r\x01" "FMPT " + row.config.point + "\r" +
        "Area         - Mensajes recibidos - Mensajes para " + user + "\r\n" +
        "-------------+--------------------+---------------" + std::string(user.size(), '-') + "\r\n" +
        "NETMAIL (CO) - 2                  - " + forUser + "\r\n" +
        "-------------+--------------------+---------------" + std::string(user.size(), '-') + "\r\n" +
        "1              2                    " + forUser + "\r\n" + std::string(1, '\0');
    EXPECT_EQ(testing::maskedReportDate(msg), want);
  }
}

// The real pelna takes from every PELNA.CFG of the table what its reader gives: the unpack
// command and the inbound in the unpack line, the netmail directory in the message listing's
// line, the user name in the table's head, and every value in `pelna --check --print`.
TEST_F(PelnaRun, ReadsEachConfigurationOfTheTable) {
  for (const testing::ConfigCase& row : testing::configCases()) {
    SCOPED_TRACE(row.name);
    // A directory for each row, so lines.log holds the lines of one run only.
    TempDir here;
    here.write("PELNA.CFG", row.file);
    here.write("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
    const std::string netmail = row.want[4];
    // The netmail value is a prefix, so only the part before its last slash names a directory to
    // create. A value without a slash needs none.
    if (netmail.find('/') != std::string::npos) here.mkdir(netmail.substr(0, netmail.rfind('/')));
    // The table's unpack command is recorded but not executed. The DIR lines go on to
    // pelna-command, because pelna needs the listings they write.
    here.write("record.sh", "#!/bin/sh\nprintf '%s\\n' \"$2\" >> \"" + here.at("lines.log") + "\"\n" +
                                "case \"$2\" in DIR*) exec \"" + testing::pelnaCommandBinary() +
                                "\" \"$@\" ;; esac\n");
    ::chmod(here.at("record.sh").c_str(), 0755);
    const ProgramResult r =
        testing::runProgram({testing::pelnaBinary()}, here.path(), {"COMSPEC=" + here.at("record.sh")});
    EXPECT_EQ(here.read("lines.log"),
              row.want[6] + " " + row.want[5] + "*.* >NUL\nDIR *.PKT >PELNA.TMP\nDIR " + netmail + "*.MSG >PELNA.TMP\n");
    std::string screen = r.out;  // its lines joined: a long head goes on on the next screen line
    // Once the LFs are gone, the user name is followed directly by the dashes of the next line,
    // however the head was broken.
    std::erase(screen, '\n');
    EXPECT_NE(screen.find("Mensajes para " + row.want[3] + "-------------+"), std::string::npos) << r.out;

    // What pelna-after-mail asks for: each value as --check --print gives it, or status 2
    // for a value the file has no line for.
    const char* const keys[] = {"net", "node", "point", "user", "netmail", "inbound", "unpack"};
    // The 7 keys stand in the order of the values in row.want, so one index serves both.
    for (std::size_t k = 0; k < 7; ++k) {
      SCOPED_TRACE(keys[k]);
      const ProgramResult value =
          testing::runProgram({testing::pelnaBinary(), "--check", "--print", keys[k]}, here.path(), {"COMSPEC="});
      if (value.status == 0) {
        EXPECT_EQ(value.out, row.want[k] + "\n");
      } else {
        EXPECT_EQ(value.status, 2) << value.err;
        EXPECT_EQ(row.want[k], "");
      }
    }
  }
}

TEST_F(PelnaRun, AMessageMissingFromTheListingIsNeverReplaced) {
  configure({});
  // An interpreter whose message listing shows nothing, so that the report's number is 2.
  dir.write("blind.sh", "#!/bin/sh\ncase \"$2\" in *.MSG*) printf 'File not found\\r\\n' > PELNA.TMP ;; *) exec \"" +
                            testing::pelnaCommandBinary() + "\" \"$@\" ;; esac\n");
  ::chmod(dir.at("blind.sh").c_str(), 0755);
  // The listing hides this file, and its name differs in case from the 2.msg that pelna would
  // create, so on Linux a plain check for 2.msg would not find it.
  dir.write("netmail/2.MSG", std::string(5000, '~'));
  dir.write("A.PKT", packet({packedMessage("Jane Doe", "hello\r")}));
  ASSERT_EQ(run({"COMSPEC=" + dir.at("blind.sh")}).status, 0);
  // The taken number is passed over and the next one used.
  EXPECT_EQ(dir.list("netmail"), (std::vector<std::string>{"2.MSG", "3.msg"}));
  EXPECT_EQ(dir.read("netmail/2.MSG"), std::string(5000, '~'));
  const std::string msg = report("netmail/3.msg");
  EXPECT_EQ(msg.find('~'), std::string::npos);
  // The report ends right after its last table line, with CR LF and the closing NUL.
  EXPECT_EQ(msg.substr(msg.size() - 3), bytes({13, 10, 0}));
}

}  // namespace
}  // namespace pelna
