// pelna --check and pelna --check --print, the real binary in a temporary mail directory:
// PELNA.CFG as a run takes it, and a warning for each likely mistake. As root the check
// runs as the user nobody too, where "this user cannot write" has to be seen.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::ProgramResult;
using testing::TempDir;

// The setpriv arguments in pelna() write this same number out as text, so a change here has to be
// made there too.
constexpr int kNobody = 65534;

// A mail directory with netmail/ and inbound/ and PELNA.CFG holding `config`.
void mailDirectory(const TempDir& t, const std::string& config) {
  // Both directories exist for every caller; a row that wants one missing removes it afterwards in
  // its prepare step.
  t.mkdir("netmail");
  t.mkdir("inbound");
  t.write("PELNA.CFG", config);
}

// pelna with `args` in the directory; as the user nobody when `asNobody` and we are root.
ProgramResult pelna(const TempDir& t, const std::vector<std::string>& args, bool asNobody = false) {
  // The binary comes first and its arguments after it, so that a launcher can later be put in
  // front of the whole command.
  std::vector<std::string> argv{testing::pelnaBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  // Root passes the permission bits, so a mode such as 0555 would refuse it nothing. A caller who
  // is not root already owns the files it made and meets those bits directly, so the command then
  // runs unchanged.
  if (asNobody && ::geteuid() == 0) {
    // nobody becomes the owner of what root made, so the owner bits decide: 0555 refuses writing
    // and 0300 refuses reading. This happens after a row's prepare step, so files made there
    // change hands too.
    testing::runProgram({"/bin/chown", "-R", "--from=0", std::to_string(kNobody), t.path()}, "/");
    // The "--" ends setpriv's own options, so a following --check reaches pelna. Clearing the
    // groups keeps root's supplementary groups from granting access that nobody would not have.
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  // With a fixed PATH the search for the unpack program does not hang on the caller's environment:
  // "true" is found there and "unzipp" is not.
  return testing::runProgram(argv, t.path(), {"PATH=/usr/bin:/bin"});
}

// The warning lines of a check's output.
std::vector<std::string> warnings(const std::string& out) {
  // The order of the output is kept, because callers compare by index.
  std::vector<std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 matches at the start of the line alone, so the indented value lines
    // are passed over. The prefix is 9 characters long, and substr(9) leaves the text after it.
    if (line.rfind("warning: ", 0) == 0) found.push_back(line.substr(9));
  }
  return found;
}

const std::string kGood = "' the point's settings\r\n5020\r\n100\r\n7\r\nJane Doe\r\nnetmail/\r\ninbound/\r\ntrue -o\r\n";

TEST(ConfigCheck, ACleanFileShownAsARunTakesIt) {
  TempDir t;
  mailDirectory(t, kGood);
  const ProgramResult r = pelna(t, {"--check"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // The whole output is compared, so a change of column width, line number or line-end name fails
  // here, where the table below looks for single lines.
  EXPECT_EQ(r.out,
            "PELNA.CFG, as pelna takes it:\n"
            "  net     line 2: \"5020\" CR LF\n"
            "  node    line 3: \"100\" CR LF\n"
            "  point   line 4: \"7\" CR LF\n"
            "  user    line 5: \"Jane Doe\" CR LF\n"
            "  netmail line 6: \"netmail/\" CR LF\n"
            "  inbound line 7: \"inbound/\" CR LF\n"
            "  unpack  line 8: \"true -o\" CR LF\n"
            "no mistakes found\n");
  // It changes nothing: no lock, no listing, no file of its own.
  EXPECT_EQ(t.list(), (std::vector<std::string>{"PELNA.CFG", "inbound", "netmail"}));
}

// One mistake can give several warnings. With the point line deleted, "Jane Doe" becomes the
// point, "netmail/" the user, "inbound/" the netmail directory and "true" the inbound one. The
// user and netmail values pass, since inbound/ exists; the count, point, inbound and the empty
// unpack value give four warnings.
TEST(ConfigCheck, EachMistakeWarned) {
  struct {
    const char* name;
    // In the Ctrl-Z row the first three lines take 6, 5 and 3 bytes and the name 8, which makes
    // 22, so the warning names byte 23, counted from 1.
    std::string config;
    // May be empty; the loop tests it before the call.
    std::function<void(const TempDir&)> prepare;
    // Set for the rows whose mistake is a refused permission, which root would not notice.
    bool asNobody;
    // An empty list also means that exit status 0 is expected.
    std::vector<std::string> want;  // the start of each warning, in order
    // Empty when the row does not look at the listing.
    std::string shown;              // a line the values' listing holds
  } rows[] = {
      {"the netmail line without its final slash", "5020\r\n100\r\n7\r\nJane Doe\r\nnetmail\r\ninbound/\r\ntrue\r\n", {}, false,
       {"netmail: \"netmail\" does not end in '/': pelna joins file names to it as they stand (the report \"netmail6.msg\""},
       "  netmail line 5: \"netmail\" CR LF\n"},
      {"a letter O in the net number", "5O20\r\n100\r\n7\r\nJane Doe\r\nnetmail/\r\ninbound/\r\ntrue\r\n", {}, false,
       {"net: \"5O20\" is not a whole number from 0 to 32767 written in digits alone; pelna takes it as 5"}, ""},
      {"a node number out of range", "5020\r\n40000\r\n7\r\nJane Doe\r\nnetmail/\r\ninbound/\r\ntrue\r\n", {}, false,
       {"node: \"40000\" is not a whole number from 0 to 32767 written in digits alone; pelna fails on it"}, ""},
      {"a user name with a trailing blank", "5020\r\n100\r\n7\r\nJane Doe \r\nnetmail/\r\ninbound/\r\ntrue\r\n", {}, false,
       {"user: \"Jane Doe \" has blanks at its end"}, "  user    line 4: \"Jane Doe \" CR LF\n"},
      {"a user name with a leading blank", "5020\r\n100\r\n7\r\n Jane Doe\r\nnetmail/\r\ninbound/\r\ntrue\r\n", {}, false,
       {"user: \" Jane Doe\" has blanks at its start"}, ""},
      {"a deleted line", "5020\r\n100\r\nJane Doe\r\nnetmail/\r\ninbound/\r\ntrue\r\n", {}, false,
       {"PELNA.CFG gives 6 of the 7 values: the missing ones are empty, and a line left out moves every later value up one",
        "point: \"Jane Doe\" is not a whole number", "inbound: \"true\" does not end in '/': pelna joins file names to it "
        "as they stand (the bundles \"true*.*\"", "unpack: empty"},
       "  unpack  no line: \"\"\n"},
      {"a CR-only file is read whole", "5020\r100\r7\rJane Doe\rnetmail/\rinbound/\rtrue\r", {}, false, {},
       "  unpack  line 7: \"true\" CR\n"},
      {"LF line ends are read whole", "5020\n100\n7\nJane Doe\nnetmail/\ninbound/\ntrue\n", {}, false, {},
       "  user    line 4: \"Jane Doe\" LF\n"},
      {"a byte 26 before line 5", std::string("5020\r\n100\r\n7\r\nJane Doe\x1a\r\nnetmail/\r\ninbound/\r\ntrue\r\n"), {}, false,
       {"PELNA.CFG gives 4 of the 7 values: the missing ones are empty, and a line left out moves every later value up "
        "one; a byte 26 (Ctrl-Z) at byte 23 ends the text, and pelna reads nothing after it",
        "netmail: empty", "inbound: empty", "unpack: empty"},
       "  user    line 4: \"Jane Doe\" Ctrl-Z (byte 26)\n"},
      {"a missing netmail directory", kGood, [](const TempDir& t) { std::filesystem::remove(t.at("netmail")); }, false,
       {"netmail: the netmail directory \"netmail/\" does not exist"}, ""},
      {"a missing inbound directory", kGood, [](const TempDir& t) { std::filesystem::remove(t.at("inbound")); }, false,
       {"inbound: the inbound directory \"inbound/\" does not exist"}, ""},
      {"a netmail directory this user cannot write", kGood, [](const TempDir& t) { ::chmod(t.at("netmail").c_str(), 0555); },
       true, {"netmail: this user cannot write in the netmail directory"}, ""},
      {"an inbound directory this user cannot read", kGood, [](const TempDir& t) { ::chmod(t.at("inbound").c_str(), 0300); },
       true, {"inbound: this user cannot read the inbound directory"}, ""},
      {"an unpack program not on PATH", "5020\r\n100\r\n7\r\nJane Doe\r\nnetmail/\r\ninbound/\r\nunzipp -o\r\n", {}, false,
       {"unpack: the program \"unzipp\" is not on PATH"}, ""},
      {"an unpack program by a path that is not there", "5020\r\n100\r\n7\r\nJane Doe\r\nnetmail/\r\ninbound/\r\n/opt/x/unpack\r\n",
       {}, false, {"unpack: the program \"/opt/x/unpack\" is not an executable file"}, ""},
      {"a PELNA.TMP this user cannot write", kGood,
       [](const TempDir& t) {
         // The file must be written before its mode drops to 0444, or a second write by its owner
         // would be refused.
         t.write("PELNA.TMP", "old listing");
         ::chmod(t.at("PELNA.TMP").c_str(), 0444);
       },
       true, {"PELNA.TMP: this user cannot write"}, ""},
      {"pelna's directory this user cannot write", kGood, [](const TempDir& t) { ::chmod(t.path().c_str(), 0555); }, true,
       {"PELNA.TMP: this user cannot create or remove files in pelna's directory"}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    mailDirectory(t, row.config);
    // Runs after mailDirectory, since it removes or changes what that made.
    if (row.prepare) row.prepare(t);
    // Taken after prepare, so a removed directory or an added PELNA.TMP counts as the starting
    // state.
    const std::vector<std::string> before = t.list();
    const ProgramResult r = pelna(t, {"--check"}, row.asNobody);
    // Status 0 stands for no warnings and 1 for at least one; 2 is kept for a file that cannot be
    // read.
    EXPECT_EQ(r.status, row.want.empty() ? 0 : 1) << r.out << r.err;
    const std::vector<std::string> got = warnings(r.out);
    // ASSERT and not EXPECT: the loop below indexes want by the position in got, and a longer got
    // would run past its end.
    ASSERT_EQ(got.size(), row.want.size()) << r.out;
    // Only the start is compared, so a row may leave out the tail of a long warning.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rfind(row.want[i], 0), 0u) << got[i];
    if (!row.shown.empty()) {
      EXPECT_NE(r.out.find(row.shown), std::string::npos) << r.out;
    }
    // The check must leave the directory's entries as they were, even when it tests whether files
    // can be created there.
    EXPECT_EQ(t.list(), before);
    ::chmod(t.path().c_str(), 0755);
  }
}

TEST(ConfigCheck, AnUnreadableFileGivesTwo) {
  TempDir t;
  // The directory is empty here, without even a PELNA.CFG.
  const ProgramResult r = pelna(t, {"--check"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("pelna: PELNA.CFG cannot be read: File not found", 0), 0u) << r.err;
  // A failed check does not create the file it missed.
  EXPECT_EQ(t.list(), std::vector<std::string>{});

  // The content plays no part, because mode 0 refuses the open even to the owner.
  t.write("PELNA.CFG", "5020\r\n");
  ::chmod(t.at("PELNA.CFG").c_str(), 0);
  // Runs as nobody, since root could read the file in spite of its mode.
  const ProgramResult refused = pelna(t, {"--check"}, true);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err.rfind("pelna: PELNA.CFG cannot be read: Permission denied (error 75", 0), 0u) << refused.err;
}

TEST(ConfigCheck, PrintGivesOneValueAsARunTakesIt) {
  struct {
    const char* name;
    std::string config;
    std::string key;
    int status;
    std::string out;
  } rows[] = {
      {"each value: net", kGood, "net", 0, "5020\n"},
      {"node", kGood, "node", 0, "100\n"},
      {"point", kGood, "point", 0, "7\n"},
      {"user", kGood, "user", 0, "Jane Doe\n"},
      {"netmail", kGood, "netmail", 0, "netmail/\n"},
      {"inbound", kGood, "inbound", 0, "inbound/\n"},
      {"unpack", kGood, "unpack", 0, "true -o\n"},
      {"blanks kept", "1\r\n2\r\n3\r\n Jane \r\nnet mail/ \r\n", "netmail", 0, "net mail/ \n"},
      {"an empty line is a value", "1\r\n2\r\n3\r\n4\r\n\r\n6\r\n", "netmail", 0, "\n"},
      {"the user cut to 36", "1\r\n2\r\n3\r\n" + std::string(40, 'u') + "\r\n", "user", 0, std::string(36, 'u') + "\n"},
      {"a byte 26 before line 5", "5020\r\n100\r\n7\r\nJane Doe\x1a\r\nnetmail/\r\n", "netmail", 2, ""},
      {"a file shorter than the value's line", "5020\r\n100\r\n", "user", 2, ""},
      {"an unknown key", kGood, "zone", 2, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    // No directories are made, yet "netmail/" is printed with status 0: --print does not ask
    // whether the value is usable.
    t.write("PELNA.CFG", row.config);
    const ProgramResult r = pelna(t, {"--check", "--print", row.key});
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_EQ(r.out, row.out);
    // Standard error holds text exactly when the status is not 0, so a script can take standard
    // output as the bare value.
    EXPECT_EQ(r.err.empty(), row.status == 0) << r.err;
  }
  TempDir none;
  EXPECT_EQ(pelna(none, {"--check", "--print", "netmail"}).status, 2);
}

TEST(ConfigCheck, ARunWarnsOfANetmailValueWithoutItsSlashAndWritesWhereItSays) {
  TempDir t;
  // The directory netmail/ exists as well, so the last check can show that nothing was written
  // into it.
  mailDirectory(t, "5020\r\n100\r\n7\r\nJane Doe\r\nnetmail\r\ninbound/\r\ntrue\r\n");
  t.write("0000abcd.pkt", testing::packet({testing::packedMessage("Jane Doe", "AREA:UNO\rhola\r")}));
  // Without --check this is a real run, which does write files.
  const ProgramResult r = testing::runProgram({testing::pelnaBinary()}, t.path(), {"COMSPEC="});
  EXPECT_EQ(r.status, 0) << r.err;
  // A run gives this warning on standard error and still ends with 0, whereas --check lists its
  // warnings on standard output and ends with 1.
  EXPECT_NE(r.err.find("pelna: the netmail directory of PELNA.CFG, \"netmail\", does not end in '/'"), std::string::npos)
      << r.err;
  const std::vector<std::string> names = t.list();
  // "netmail" and ".msg" make 11 characters, so a size above 11 asks for something between them,
  // as in "netmail6.msg", a file beside the directory and not inside it.
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) {
    return n.size() > 11 && n.rfind("netmail", 0) == 0 && n.substr(n.size() - 4) == ".msg";
  })) << r.out;
  EXPECT_EQ(t.list("netmail"), std::vector<std::string>{});
}

}  // namespace
}  // namespace pelna
