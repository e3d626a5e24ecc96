/*
 * Checks the command interpreter from two sides. The parsing helpers are called in-process, while
 * the interpreter itself is run as the real pelna-command program with a temporary directory to
 * work in. The tests fill that directory, run one or more lines, then compare the captured output
 * and exit status and look at which files remain. Since a directory lives for one test, lines run
 * in the same test see what the earlier ones created or deleted.
 */
#include "command/interpreter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/test_support.h"

namespace pelna::command {
namespace {

using pelna::testing::ProgramResult;
using pelna::testing::TempDir;

// The whole line travels as one argument after /C, so its blanks and quotes reach the interpreter
// exactly as the test wrote them.
ProgramResult interpreter(const TempDir& dir, const std::string& line) {
  return pelna::testing::runProgram({pelna::testing::pelnaCommandBinary(), "/C", line}, dir.path());
}

// The listing's entry lines (those after the empty line, before the count lines).
std::vector<std::string> entryLines(const std::string& listing) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < listing.size()) {
    const auto end = listing.find("\r\n", at);
    lines.push_back(listing.substr(at, end - at));
    at = end + 2;
  }
  // Three header lines come first (volume, directory, an empty one), so entries start at index 3.
  // The scan stops at the line holding "file(s)", which keeps the totals out of the result.
  std::vector<std::string> entries;
  for (std::size_t i = 3; i < lines.size() && lines[i].find("file(s)") == std::string::npos; ++i) {
    entries.push_back(lines[i]);
  }
  return entries;
}

// The rows cover a redirection before, after and without a command, a blank between the sign and
// the file name, and two redirections in one line. In the quoted row, the > inside "a>b" stays
// part of the command and only the later >x is taken out.
TEST(Redirections, ParsedAnywhere) {
  struct {
    const char* line;
    const char* command;
    const char* in;
    const char* out;
    bool append;
  } rows[] = {
      {"DIR *.PKT >PELNA.TMP", "DIR *.PKT", "", "PELNA.TMP", false},
      {">out.txt DIR", "DIR", "", "out.txt", false},
      {"unzip a > NUL", "unzip a", "", "NUL", false},
      {"sort <in.txt >>log", "sort", "in.txt", "log", true},
      {"echo \"a>b\" >x", "echo \"a>b\"", "", "x", false},
      {"", "", "", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    const CommandLine c = parseRedirections(row.line);
    EXPECT_EQ(c.command, row.command);
    EXPECT_EQ(c.input, row.in);
    EXPECT_EQ(c.output, row.out);
    EXPECT_EQ(c.append, row.append);
  }
  // The two blanks before the quoted word must not produce an empty word, and the quotes
  // themselves are dropped.
  EXPECT_EQ(splitWords("unzip -o  \"my file\" inbound/*.*"),
            (std::vector<std::string>{"unzip", "-o", "my file", "inbound/*.*"}));
  EXPECT_EQ(withSeparators(1234567), "1,234,567");
  EXPECT_EQ(withSeparators(999), "999");
}

// Names are sorted by their upper-case short form: by raw bytes SUB.PKT would come before foo.pkt,
// yet it is expected last. toolongname.pkt matches *.PKT but its base has 11 characters, so it has
// no 8.3 form and is left out.
TEST(Interpreter, DirListsShortNamesSorted) {
  TempDir dir;
  dir.write("foo.pkt", "x");
  dir.write("ABCDEFGH.PKT", "y");
  dir.write("size.pkt", std::string(1234, 's'));
  dir.mkdir("SUB.PKT");
  dir.write("toolongname.pkt", "");
  dir.write("other.msg", "");
  const ProgramResult r = interpreter(dir, "DIR *.PKT");
  EXPECT_EQ(r.status, 0);
  const auto entries = entryLines(r.out);
  ASSERT_EQ(entries.size(), 4u) << r.out;
  // The size is right-aligned to end in column 26, whatever its number of digits and separators.
  EXPECT_EQ(entries[0].substr(0, 27), "ABCDEFGH PKT             1 ");
  EXPECT_EQ(entries[1].substr(0, 12), "FOO      PKT");
  EXPECT_EQ(entries[2].substr(0, 27), "SIZE     PKT         1,234 ");
  EXPECT_EQ(entries[3].substr(0, 22), "SUB      PKT <DIR>    ");
  EXPECT_EQ(r.out.substr(0, 32), " Volume in drive C has no label\r");
  EXPECT_NE(r.out.find(" Directory of " + dir.path() + "\r\n\r\n"), std::string::npos);
  // The directory is not counted as a file, and the bytes are the sum of the three listed files: 1
  // + 1 + 1,234 = 1,236.
  EXPECT_NE(r.out.find("3 file(s)          1,236 bytes"), std::string::npos);
}

TEST(Interpreter, DirWithoutMatchAndIntoMissingDirectory) {
  TempDir dir;
  ProgramResult r = interpreter(dir, "DIR *.PKT");
  EXPECT_NE(r.out.find("File not found\r\n"), std::string::npos);
  // The message belongs to the command's standard output, so the redirection carries it into the
  // file and nothing reaches the caller. PELNA.TMP does not exist beforehand; the file created for
  // it is read back under its lower-case name.
  r = interpreter(dir, "DIR nomail/*.MSG >PELNA.TMP");
  EXPECT_EQ(r.out, "");
  EXPECT_NE(dir.read("pelna.tmp").find("Path not found"), std::string::npos);
}

TEST(Interpreter, RedirectionIntoPelnaTmpAndNul) {
  TempDir dir;
  dir.write("a.pkt", "");
  // Far longer than the listing, so that a listing written over it without truncating
  // would leave its tail behind.
  dir.write("PELNA.TMP", std::string(5000, '~'));
  ProgramResult r = interpreter(dir, "DIR *.PKT >PELNA.TMP");
  EXPECT_EQ(r.out, "");
  // An existing file is found whatever its case and written in place, so no second pelna.tmp
  // appears beside it.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"PELNA.TMP", "a.pkt"}));
  EXPECT_EQ(dir.read("PELNA.TMP").substr(0, 8), " Volume ");
  EXPECT_NE(dir.read("PELNA.TMP").find("A        PKT"), std::string::npos);
  EXPECT_EQ(dir.read("PELNA.TMP").find('~'), std::string::npos);
  // The device name counts in lower case and with a trailing colon too, and must not create a file
  // of that name.
  r = interpreter(dir, "DIR *.PKT >nul:");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(dir.exists("nul:"));
  r = interpreter(dir, "DIR *.PKT >NEW.TMP");
  EXPECT_TRUE(dir.exists("new.tmp"));
}

// Writing to /dev/full fails with "No space left on device", which stands in for a full disk. The
// link makes the redirection reach that device through an ordinary file name.
TEST(Interpreter, OutputThatCannotBeWrittenWholeIsTakenBack) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  for (int i = 0; i < 300; ++i) dir.write("p" + std::to_string(i) + ".pkt", "");
  ASSERT_EQ(::symlink("/dev/full", dir.at("PELNA.TMP").c_str()), 0);
  const ProgramResult r = interpreter(dir, "DIR *.PKT >PELNA.TMP");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Write error - PELNA.TMP: No space left on device\r\n");
  // The device still exists after the run, so a link left in place would be seen as present; this
  // holds only if the link itself was removed.
  EXPECT_FALSE(dir.exists("PELNA.TMP")) << "no part of a listing is left to be read as the whole";
}

// DIR and DEL take everything after the command word as one pattern, so a directory name with a
// blank works with or without quotes. Programs differ: their tail is split into words.
TEST(Interpreter, PatternIsTheRestOfTheLine) {
  TempDir dir;
  dir.write("my mail/7.msg", "");
  dir.write("other.msg", "");
  ProgramResult r = interpreter(dir, "DIR my mail/*.MSG");
  ASSERT_EQ(entryLines(r.out).size(), 1u) << r.out;
  EXPECT_EQ(entryLines(r.out)[0].substr(0, 12), "7        MSG");
  r = interpreter(dir, "DIR \"my mail/*.MSG\" >list.tmp");
  EXPECT_EQ(entryLines(dir.read("list.tmp")).size(), 1u);
  EXPECT_EQ(interpreter(dir, "DEL my mail/*.MSG").status, 0);
  EXPECT_FALSE(dir.exists("my mail/7.msg"));
  EXPECT_TRUE(dir.exists("other.msg"));
}

TEST(Interpreter, DelRemovesMatchingFilesOnly) {
  TempDir dir;
  dir.write("a.pkt", "");
  dir.write("B.PKT", "");
  dir.mkdir("c.pkt");
  dir.write("keep.msg", "");
  dir.write("long-name.pkt", "");
  EXPECT_EQ(interpreter(dir, "DEL *.PKT").status, 0);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"c.pkt", "keep.msg", "long-name.pkt"}));
  const ProgramResult r = interpreter(dir, "erase *.PKT");
  EXPECT_NE(r.out.find("File not found"), std::string::npos);
}

// A link takes the type and size of its target: tofile.pkt shows 77 bytes, not the length of its
// link text. The dangling link has a valid 8.3 name but no target, so it is neither listed nor
// deleted.
TEST(Interpreter, LinksAreListedAndDeletedAsWhatTheyPointAt) {
  TempDir dir;
  dir.write("target.dat", std::string(77, 't'));
  dir.mkdir("folder");
  ASSERT_EQ(::symlink("target.dat", dir.at("tofile.pkt").c_str()), 0);
  ASSERT_EQ(::symlink("folder", dir.at("todir.pkt").c_str()), 0);
  ASSERT_EQ(::symlink("missing.dat", dir.at("dangling.pkt").c_str()), 0);
  const ProgramResult r = interpreter(dir, "DIR *.PKT");
  EXPECT_EQ(r.status, 0);
  const auto entries = entryLines(r.out);
  ASSERT_EQ(entries.size(), 2u) << r.out;
  EXPECT_EQ(entries[0].substr(0, 22), "TODIR    PKT <DIR>    ");
  EXPECT_EQ(entries[1].substr(0, 27), "TOFILE   PKT            77 ");
  EXPECT_EQ(interpreter(dir, "DEL *.PKT").status, 0);
  // Deleting tofile.pkt removes the link and leaves target.dat alone; todir.pkt counts as a
  // directory and stays.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"dangling.pkt", "folder", "target.dat", "todir.pkt"}));
}

TEST(Interpreter, ProgramsGetTheirArgumentsUnexpanded) {
  TempDir dir;
  dir.write("inbound/x.su0", "");
  dir.write("show.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\nexit 3\n");
  ::chmod(dir.at("show.sh").c_str(), 0755);
  ProgramResult r = interpreter(dir, "./show.sh -o inbound/*.* \"two words\" >NUL");
  EXPECT_EQ(r.out, "");
  r = interpreter(dir, "./show.sh -o inbound/*.* \"two words\"");
  EXPECT_EQ(r.out, "[-o][inbound/*.*][two words]");
  // The program's own exit status is passed through; a program that cannot be found gives 1, and
  // an empty line gives 0.
  EXPECT_EQ(r.status, 3);
  r = interpreter(dir, "no-such-program-anywhere x");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Bad command or file name"), std::string::npos);
  r = interpreter(dir, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace pelna::command
