/*
 * Checks the interpreter at two levels. The first tests start the built pelna-command on real
 * files in a TempDir and look at its output, exit status and the files left behind; the InMemory
 * tests call interpret() or runCommand() in this process, on a platform that records what it was
 * asked to do. In between, the DirListing tests compare the fast listing code with a plain one,
 * entry by entry, and several workers with one. The expected dates are local times, so both sides
 * of a comparison must run in the same time zone.
 */
#include "command/interpreter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "command/dir_listing.h"
#include "platform/command_system_posix.h"
#include "platform/platform_posix.h"
#include "testing/memory_platform.h"
#include "testing/test_support.h"

namespace pelna::command {
namespace {

using pelna::testing::ProgramResult;
using pelna::testing::TempDir;

// Starts the binary as a child process with the line as one argument after /C, so its blanks and
// quotes reach the interpreter's own parser untouched. The directory is passed on as the place to
// run in, which is why the tests use bare file names.
ProgramResult interpreter(const TempDir& dir, const std::string& line) {
  return pelna::testing::runProgram({pelna::testing::pelnaCommandBinary(), "/C", line}, dir.path());
}

// The listing's entry lines (those after the empty line, before the count lines).
std::vector<std::string> entryLines(const std::string& listing) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < listing.size()) {
    // Lines end in CR LF, so the next one starts two characters after the place found.
    const auto end = listing.find("\r\n", at);
    lines.push_back(listing.substr(at, end - at));
    at = end + 2;
  }
  std::vector<std::string> entries;
  for (std::size_t i = 3; i < lines.size() && lines[i].find("file(s)") == std::string::npos; ++i) {
    entries.push_back(lines[i]);
  }
  return entries;
}

// Each row gives a line and the four fields expected from it. A redirection may stand before or
// after the command, with or without a blank before the file name, but a > inside double quotes
// stays part of the command.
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
  // A run of blanks separates words just as one blank does, and the quotes themselves are dropped
  // from the word they group.
  EXPECT_EQ(splitWords("unzip -o  \"my file\" inbound/*.*"),
            (std::vector<std::string>{"unzip", "-o", "my file", "inbound/*.*"}));
  EXPECT_EQ(withSeparators(1234567), "1,234,567");
  EXPECT_EQ(withSeparators(999), "999");
}

// Only names with an 8.3 form are listed: toolongname has 11 characters before the dot, so it is
// left out although it matches the pattern. Matching ignores case, and the order is that of the
// upper-case short names.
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
  // ASSERT rather than EXPECT, since the lines below index four entries.
  ASSERT_EQ(entries.size(), 4u) << r.out;
  // Name and extension take columns 1 to 12, and the size is right-aligned in the next 14, ending
  // in column 26. The 27th character is the blank before the date, which is left out because it
  // changes from run to run.
  EXPECT_EQ(entries[0].substr(0, 27), "ABCDEFGH PKT             1 ");
  EXPECT_EQ(entries[1].substr(0, 12), "FOO      PKT");
  EXPECT_EQ(entries[2].substr(0, 27), "SIZE     PKT         1,234 ");
  EXPECT_EQ(entries[3].substr(0, 22), "SUB      PKT <DIR>    ");
  EXPECT_EQ(r.out.substr(0, 32), " Volume in drive C has no label\r");
  EXPECT_NE(r.out.find(" Directory of " + dir.path() + "\r\n\r\n"), std::string::npos);
  // The directory is listed but not counted: three files with 1 + 1 + 1234 = 1,236 bytes.
  EXPECT_NE(r.out.find("3 file(s)          1,236 bytes"), std::string::npos);
}

TEST(Interpreter, DirWithoutMatchAndIntoMissingDirectory) {
  TempDir dir;
  ProgramResult r = interpreter(dir, "DIR *.PKT");
  EXPECT_NE(r.out.find("File not found\r\n"), std::string::npos);
  // The message goes to standard output, so the redirection catches it and the caller finds it in
  // the file instead of a listing.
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
  // One PELNA.TMP in the list means that the existing file was reused under its own spelling, with
  // no second file beside it in other case.
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"PELNA.TMP", "a.pkt"}));
  EXPECT_EQ(dir.read("PELNA.TMP").substr(0, 8), " Volume ");
  EXPECT_NE(dir.read("PELNA.TMP").find("A        PKT"), std::string::npos);
  EXPECT_EQ(dir.read("PELNA.TMP").find('~'), std::string::npos);
  // NUL is the device in either case and with a colon after it: the output disappears and no file
  // of that name is made.
  r = interpreter(dir, "DIR *.PKT >nul:");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(dir.exists("nul:"));
  r = interpreter(dir, "DIR *.PKT >NEW.TMP");
  EXPECT_TRUE(dir.exists("new.tmp"));
}

TEST(Interpreter, OutputThatCannotBeWrittenWholeIsTakenBack) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  for (int i = 0; i < 300; ++i) dir.write("p" + std::to_string(i) + ".pkt", "");
  // The link makes writes fail as on a full disk, while the name in the directory can still be
  // removed.
  ASSERT_EQ(::symlink("/dev/full", dir.at("PELNA.TMP").c_str()), 0);
  const ProgramResult r = interpreter(dir, "DIR *.PKT >PELNA.TMP");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Write error - PELNA.TMP: No space left on device\r\n");
  // /dev/full itself exists, so a false answer here means that the link is gone.
  EXPECT_FALSE(dir.exists("PELNA.TMP")) << "no part of a listing is left to be read as the whole";
}

TEST(Interpreter, OutputIntoADeviceThatFailsLeavesTheDevice) {
  // Written into the device itself, not through a link: the failed output is said, and the
  // device stays (as root, removing it would take it from every program).
  TempDir dir;
  for (int i = 0; i < 300; ++i) dir.write("p" + std::to_string(i) + ".pkt", "");
  // Making a device node needs privileges, so an ordinary user's run skips the test here.
  if (::mknod(dir.at("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
    GTEST_SKIP() << "no device can be made here (mknod needs root)";
  }
  const ProgramResult r = interpreter(dir, "DIR *.PKT >full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Write error - full: No space left on device\r\n");
  struct stat st;
  // lstat looks at the name itself, and the mode check below it makes sure that no ordinary file
  // has taken the device's place.
  ASSERT_EQ(::lstat(dir.at("full").c_str(), &st), 0) << "the device was removed";
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// DIR and DEL take everything after the command word as one pattern, so a directory name with a
// blank works without quotes. Quotes around the pattern are accepted too and give the same match.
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

// DEL passes over a directory that matches (c.pkt) and a name with no 8.3 form (long-name has 9
// characters). The second run, under the other name of the command, therefore finds nothing
// although c.pkt still matches.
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

// A link to a file shows the size of its target (77), a link to a directory shows <DIR>, and a
// link to nothing is not listed. DEL removes the link tofile.pkt but leaves target.dat, and it
// leaves the other two links alone.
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
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"dangling.pkt", "folder", "target.dat", "todir.pkt"}));
}

TEST(Interpreter, ProgramsGetTheirArgumentsUnexpanded) {
  TempDir dir;
  dir.write("inbound/x.su0", "");
  // The script prints each argument in brackets, which shows where one ends and the next begins,
  // and exits with 3 so that the status handed back can be told from the interpreter's own 0 and
  // 1.
  dir.write("show.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\nexit 3\n");
  ::chmod(dir.at("show.sh").c_str(), 0755);
  ProgramResult r = interpreter(dir, "./show.sh -o inbound/*.* \"two words\" >NUL");
  EXPECT_EQ(r.out, "");
  r = interpreter(dir, "./show.sh -o inbound/*.* \"two words\"");
  EXPECT_EQ(r.out, "[-o][inbound/*.*][two words]");
  EXPECT_EQ(r.status, 3);
  r = interpreter(dir, "no-such-program-anywhere x");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Bad command or file name"), std::string::npos);
  // An empty line runs nothing and succeeds.
  r = interpreter(dir, "");
  EXPECT_EQ(r.status, 0);
}

// The listing as DIR wrote it when it looked each match up by its path: findMatches, a stat
// of each, dirEntryLine, and the files' count line (the free space line is left out: it
// changes with the disk).
std::string listingAsBefore(const std::string& dir, const std::string& pattern) {
  std::string out;
  unsigned long long files = 0, bytes = 0;
  for (const std::string& path : findMatches(dir + "/" + pattern, true)) {
    struct stat st;
    // stat follows links, so a link to nothing fails here and is skipped, as DIR itself skips it.
    if (::stat(path.c_str(), &st) != 0) continue;
    const DirEntry e{path.substr(path.rfind('/') + 1), S_ISDIR(st.st_mode), static_cast<unsigned long long>(st.st_size),
                     st.st_mtime};
    out += dirEntryLine(e) + "\r\n";
    // A directory gets its line but adds neither to the file count nor to the bytes.
    if (!e.directory) {
      ++files;
      bytes += e.size;
    }
  }
  char line[128];
  std::snprintf(line, sizeof line, "%9llu file(s) %14s bytes\r\n", files, withSeparators(bytes).c_str());
  return out + line;
}

// Local time with summer time, so that the dates cross its changes.
void useMadridTime() {
  ::setenv("TZ", "Europe/Madrid", 1);
  ::tzset();
}

// Sets access and modification time alike; with AT_SYMLINK_NOFOLLOW a link's own times change, not
// its target's. A failed ASSERT leaves only this helper, and the calling test goes on.
void setModified(const TempDir& dir, const std::string& name, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.at(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
}

// A directory past the size that takes threads: 8.3 names in both cases, names that differ
// only in case, names with no 8.3 form, other extensions, directories, links to a file, to a
// directory and to nothing, sizes past a thousand and past 4 GiB, dates over many years.
void fillLargeDirectory(const TempDir& dir) {
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    const char* forms[] = {".msg", ".MSG", ".Pkt", "", ".msg"};
    // For i = 3 this gives R3, with no extension; for i = 5 it gives longname5.msg, whose 9
    // characters have no 8.3 form. The next line replaces some names by ones with two dots, such
    // as two.4.msg for i = 4, which have no 8.3 form either.
    std::string name = (i % 7 == 3 ? "R" : i % 7 == 5 ? "longname" : "") + n + forms[i % 5];
    if (i % 11 == 4) name = "two." + n + ".msg";
    dir.write(name, std::string(static_cast<std::size_t>(i % 13 == 0 ? 1000 + i : i % 97), 'm'));
    // The step is 7919 * 11 = 87,109 seconds, a day and almost 12 minutes, so the time of day
    // moves on with each file while the dates run over more than 13 years.
    setModified(dir, name, 1000000000 + static_cast<std::time_t>(i) * 7919 * 11);
  }
  // Three names with the same short name A.MSG. Their sizes of 1, 2 and 3 bytes make a changed
  // order among them visible.
  dir.write("a.msg", "a");
  dir.write("A.MSG", "AA");
  dir.write("a.Msg", "aaa");
  dir.mkdir("sub.msg");
  dir.mkdir("subdir");
  setModified(dir, "subdir", 86400 * 365);
  ASSERT_EQ(::symlink("1.msg", dir.at("tofile.msg").c_str()), 0);
  ASSERT_EQ(::symlink("subdir", dir.at("todir.msg").c_str()), 0);
  ASSERT_EQ(::symlink("missing", dir.at("gone.msg").c_str()), 0);
  const int big = ::open(dir.at("big.msg").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(big, 0);
  // Extends the file without writing data. 5,000,000,000 is above 4,294,967,296, so a size cut to
  // 32 bits would show up in the listing.
  ASSERT_EQ(::ftruncate(big, 5000000000LL), 0);
  ::close(big);
}

TEST(DirListing, ManyEntriesListedAsBefore) {
  useMadridTime();
  TempDir dir;
  fillLargeDirectory(dir);
  for (const char* pattern : {"*.*", "*.MSG", "?.m*", "1*"}) {
    SCOPED_TRACE(pattern);
    const std::string want = listingAsBefore(dir.path(), pattern);
    // The child gets the time zone explicitly, because the expected dates are worked out in this
    // process, after useMadridTime().
    const ProgramResult r = pelna::testing::runProgram({pelna::testing::pelnaCommandBinary(), "/C", std::string("DIR ") + pattern},
                                                       dir.path(), {"TZ=Europe/Madrid"});
    EXPECT_EQ(r.status, 0);
    const std::string head = " Volume in drive C has no label\r\n Directory of " + dir.path() + "\r\n\r\n";
    ASSERT_EQ(r.out.substr(0, head.size()), head);
    const std::string rest = r.out.substr(head.size());
    ASSERT_GT(rest.size(), want.size());
    // Compared inside EXPECT_TRUE, so a failure does not print two listings of thousands of lines.
    EXPECT_TRUE(rest.substr(0, want.size()) == want) << "the entry lines and counts differ from the listing before";
    const std::string free = rest.substr(want.size());
    // The free space changes with the disk, so only its form is checked. The 18 blanks are the
    // width of the count and " file(s) " in the line above (9 + 9), which puts the number under
    // the total of bytes.
    EXPECT_EQ(free.substr(0, 18), std::string(18, ' '));
    EXPECT_EQ(free.substr(free.size() - 13), " bytes free\r\n");
  }
}

TEST(DirListing, ThreadsListAsOneThreadDoes) {
  TempDir dir;
  fillLargeDirectory(dir);
  // Below this number of entries the comparison would not show that threads agree with one thread.
  ASSERT_GT(dir.list().size(), kEntriesForThreads) << "entries enough for threads";
  PosixCommandSystem system;
  // The last argument is the number of workers; the result for one is the standard for the others.
  // Lines are compared as well as totals, so the order must not depend on which worker finishes
  // first.
  const ListedEntries one = listDirectory(system, dir.path(), "*.*", 1);
  for (std::size_t threads : {2, 8}) {
    SCOPED_TRACE(threads);
    const ListedEntries several = listDirectory(system, dir.path(), "*.*", threads);
    EXPECT_TRUE(several.lines == one.lines);
    EXPECT_EQ(several.matched, one.matched);
    EXPECT_EQ(several.files, one.files);
    EXPECT_EQ(several.bytes, one.bytes);
  }
}

TEST(DirListing, LineAsDirEntryLineWritesIt) {
  useMadridTime();
  // The rows aim at the edges of the format: a name without extension, the largest 64-bit size, a
  // directory whose size must not appear, and times before 1970. At the change to summer time one
  // second separates 1:59 from 3:00.
  const struct {
    const char* name;
    bool directory;
    unsigned long long size;
    std::time_t modified;
  } rows[] = {
      {"1.msg", false, 190, 1700000000},
      {"ABCDEFGH.PKT", false, 1234567, 0},
      {"x", false, 0, 1711846799},   // the hour before summer time
      {"x", false, 0, 1711846800},   // its first second
      {"noon.a", false, 1, 1704106800},
      {"mid.b", false, 1, 1704067200},
      {"sub", true, 4096, 1000000000},
      {"old.msg", false, 9, -2000000000},
      {"far.msg", false, 18446744073709551615ull, 4102444800},
      {"past.msg", false, 5, -5000000000},   // before 1900: the year's field is negative
      {"future.msg", false, 5, 32503680000},  // the year 3000
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + std::string(" ") + std::to_string(row.modified));
    std::string line;
    // The listing builds a line in two steps, the start and then the date, appended to the same
    // string. Together they must give exactly what dirEntryLine() writes in one.
    appendEntryStart(line, shortName(row.name), row.directory, row.size);
    appendEntryDate(line, row.modified);
    EXPECT_EQ(line, dirEntryLine({row.name, row.directory, row.size, row.modified}));
  }
}

// The pattern matches a name, but nothing that can be listed: that counts as no match, with the
// message in place of the count lines and the status 1.
TEST(DirListing, OnlyLinksToNothingIsFileNotFound) {
  TempDir dir;
  ASSERT_EQ(::symlink("missing", dir.at("gone.msg").c_str()), 0);
  const ProgramResult r = interpreter(dir, "DIR *.MSG");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\r\n\r\nFile not found\r\n"), std::string::npos) << r.out;
}

// The interpreter on the in-memory platform: what it prints and writes, and what it asks
// the platform to do, with no process and no file of the machine.
struct InMemory {
  pelna::testing::MemoryFileSystem files;
  // Works on the files above, so what a test puts there later is seen by the interpreter. Members
  // are initialized in the order of declaration, so files has to stay first.
  pelna::testing::MemoryCommandSystem system{files};
  int run(const std::string& line) { return interpret(line, system); }
};

// The date as the listing writes it, worked out in this process's time zone, so the expected texts
// below hold in any zone.
std::string dated(std::time_t t) {
  std::string d;
  appendEntryDate(d, t);
  return d;
}

TEST(InMemoryInterpreter, DirListsInTheOrderOfTheShortNamesWithTotals) {
  InMemory m;
  m.files.put("mail/foo.pkt", "x");
  m.files.put("mail/ABCDEFGH.PKT", "yy");
  m.files.put("mail/size.pkt", std::string(1234, 's'));
  m.files.put("mail/other.msg", "");
  m.files.directories.insert("MAIL/SUB.PKT");
  m.files.links.insert("mail/gone.pkt");
  m.system.modified["mail/foo.pkt"] = 1700000000;
  m.system.spaceLeft = 5000000;
  // A backslash separates directories as a slash does. The link gone.pkt points at nothing and is
  // missing from the expected lines; entries without a time set here show time 0.
  EXPECT_EQ(m.run("DIR mail\\*.pkt >list.tmp"), 0);
  const std::string want = " Volume in drive C has no label\r\n Directory of /mail/MAIL\r\n\r\n"
                           "ABCDEFGH PKT             2 " + dated(0) + "\r\n" +
                           "FOO      PKT             1 " + dated(1700000000) + "\r\n" +
                           "SIZE     PKT         1,234 " + dated(0) + "\r\n" +
                           "SUB      PKT <DIR>         " + dated(0) + "\r\n" +
                           "        3 file(s)          1,237 bytes\r\n" +
                           "                       5,000,000 bytes free\r\n";
  EXPECT_EQ(m.files.get("list.tmp"), want);
  EXPECT_EQ(m.system.out, "");
  EXPECT_EQ(m.system.err, "");
  EXPECT_EQ(m.system.workersAsked, 0u) << "DIR leaves the number of workers to the platform";
}

TEST(InMemoryInterpreter, EntriesTakenBySeveralWorkersAreListedAsByOne) {
  InMemory m;
  // Names out of their 8.3 order, ties of one 8.3 name, a directory, sizes and times.
  const char* names[] = {"zeta.pkt", "alpha.pkt", "Alpha.PKT", "longername.pkt", "longerna.pkt", "b.msg",
                         "a", "0000abcd.mo0", "0000ABCD.MO0", "~x.tmp", "c.c"};
  int i = 0;
  for (const char* name : names) {
    // Sizes rise by 37 from 0, so entries that share a short name, such as alpha.pkt (37) and
    // Alpha.PKT (74), can be told apart in the lines.
    m.files.put(std::string("in/") + name, std::string(static_cast<std::size_t>(i * 37), 'x'));
    m.system.modified[std::string("in/") + name] = 1700000000 + 3600 * (i % 4);
    ++i;
  }
  m.files.directories.insert("IN/SUB");
  const ListedEntries one = listDirectory(m.system, "in", "*.*", 1);
  // Eleven names were put in and longername.pkt drops out, which leaves 10 files; the directory
  // SUB makes 11 matches. "*.*" takes the name "a" too, which has no extension.
  EXPECT_EQ(one.matched, 11u) << "all but the name without an 8.3 form";
  EXPECT_EQ(one.files, 10u);
  for (std::size_t workers : {2, 3, 8}) {
    SCOPED_TRACE(workers);
    const ListedEntries several = listDirectory(m.system, "in", "*.*", workers);
    EXPECT_EQ(several.lines, one.lines);
    EXPECT_EQ(several.matched, one.matched);
    EXPECT_EQ(several.files, one.files);
    EXPECT_EQ(several.bytes, one.bytes);
  }
}

TEST(InMemoryInterpreter, DirOfNothingAndOfAMissingDirectory) {
  const struct {
    const char* line;
    const char* want;
  } rows[] = {
      {"DIR *.PKT", " Volume in drive C has no label\r\n Directory of /mail\r\n\r\nFile not found\r\n"},
      {"DIR gone.pkt", " Volume in drive C has no label\r\n Directory of /mail\r\n\r\nFile not found\r\n"},
      {"DIR nomail/*.MSG",
       " Volume in drive C has no label\r\n Directory of /mail/nomail\r\n\r\nPath not found\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    InMemory m;
    // Present in each row, so the first two show that neither a wildcard nor the exact name finds
    // a link to nothing.
    m.files.links.insert("gone.pkt");
    EXPECT_EQ(m.run(row.line), 1);
    EXPECT_EQ(m.system.out, row.want);
    EXPECT_EQ(m.system.err, "");
  }
}

TEST(InMemoryInterpreter, RedirectionsThatCannotBeOpenedEndTheLine) {
  // For input, the message tells a missing file from a missing directory. For output, both a
  // missing directory and a name that is a directory give the same creation error.
  const struct {
    const char* line;
    const char* err;
  } rows[] = {
      {"DIR >nodir/x.tmp", "File creation error - nodir/x.tmp\r\n"},
      {"DIR >SUB", "File creation error - SUB\r\n"},
      {"sort <none.txt", "File not found - none.txt\r\n"},
      {"sort <nodir/in.txt", "Path not found - nodir/in.txt\r\n"},
      {"DEL", "Required parameter missing\r\n"},
      {"nosuch.exe a b", "Bad command or file name\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    InMemory m;
    m.files.directories.insert("SUB");
    m.system.unstartable.insert("nosuch.exe");
    EXPECT_EQ(m.run(row.line), 1);
    EXPECT_EQ(m.system.err, row.err);
    EXPECT_EQ(m.system.out, "");
    // With its input missing, sort must not be started at all.
    EXPECT_TRUE(m.system.programs.empty());
  }
}

TEST(InMemoryInterpreter, OutputNotWrittenWholeIsTakenBack) {
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append);
    InMemory m;
    m.files.put("a.pkt", "");
    m.files.put("log.txt", "kept\r\n");
    // Lets the output open but fail on writing. The number comes back in the message as "error
    // 28".
    m.system.failWritesWith = 28;
    // The two cases need different repairs: a file that the line created is removed, while one
    // that was appended to goes back to its former length and keeps its old text.
    EXPECT_EQ(m.run(append ? "DIR >>LOG.TXT" : "DIR >NEW.TMP"), 1);
    EXPECT_EQ(m.system.err, std::string("Write error - ") + (append ? "LOG.TXT" : "NEW.TMP") + ": error 28\r\n");
    EXPECT_FALSE(m.files.has("new.tmp")) << "a new file is removed";
    EXPECT_EQ(m.files.get("log.txt"), "kept\r\n") << "a file appended to is cut back";
  }
}

TEST(InMemoryInterpreter, DelRemovesTheMatchingFilesAndSaysWhichItCannot) {
  InMemory m;
  m.files.put("mail/1.pkt", "");
  m.files.put("mail/2.PKT", "");
  m.files.put("mail/keep.msg", "");
  m.files.put("mail/held.pkt", "");
  m.files.protectedFiles.insert("MAIL/HELD.PKT");
  // One protected file does not stop the command: the others are still deleted, and the status 1
  // and the message report the one that stayed.
  EXPECT_EQ(m.run("DEL mail/*.pkt"), 1);
  EXPECT_EQ(m.system.err, "Access denied - mail/held.pkt\r\n");
  EXPECT_FALSE(m.files.has("mail/1.pkt"));
  EXPECT_FALSE(m.files.has("mail/2.PKT"));
  EXPECT_TRUE(m.files.has("mail/keep.msg"));
  EXPECT_EQ(m.run("DEL mail/*.txt"), 1);
  EXPECT_EQ(m.system.out, "File not found\r\n");
}

TEST(InMemoryInterpreter, TheRunLockGoesOnToPelnasUnpackerAlone) {
  // The lock is handed on when the last part of the program's path is exactly pelna-unpack,
  // whatever the directory; pelna-unpack.sh does not count. Redirections are gone from the
  // arguments, and quoted words arrive without their quotes.
  const struct {
    const char* line;
    std::vector<std::string> args;
    bool handed;
  } rows[] = {
      {"pelna-unpack inbound/*.* >NUL", {"pelna-unpack", "inbound/*.*"}, true},
      {"/usr/bin/pelna-unpack --recount in/*.*", {"/usr/bin/pelna-unpack", "--recount", "in/*.*"}, true},
      {"unzip -o \"my file\" x*.*", {"unzip", "-o", "my file", "x*.*"}, false},
      {"pelna-unpack.sh a", {"pelna-unpack.sh", "a"}, false},
      {"bin/Unpack a", {"bin/Unpack", "a"}, false},
      {"TOOLS\\pelna-unpack a", {"tools/pelna-unpack", "a"}, true},
      {".\\UNZIP a", {"./unzip", "a"}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    InMemory m;
    // These files let the program's path be matched without regard to case: TOOLS\pelna-unpack
    // becomes tools/pelna-unpack, and .\UNZIP becomes ./unzip. bin/Unpack has no such file and is
    // passed on as typed.
    m.files.put("tools/pelna-unpack", "");
    m.files.put("unzip", "");
    m.system.statusOf = [](const std::vector<std::string>&) { return 3; };
    EXPECT_EQ(m.run(row.line), 3);
    ASSERT_EQ(m.system.programs.size(), 1u);
    EXPECT_EQ(m.system.programs[0].args, row.args);
    EXPECT_EQ(m.system.programs[0].handedLock, row.handed);
  }
}

TEST(InMemoryInterpreter, ArgumentsOtherThanALineAreUsageOrHelp) {
  // Wrong arguments put the usage on standard error with status 2, while a request for help puts
  // it on standard output with status 0. In the last row /c works in lower case and the words
  // after it form one line, DIR *.PKT, whose status 1 comes from finding no match.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* outStart;
    const char* err;
  } rows[] = {
      {{}, 2, "", "usage: pelna-command /C LINE\n"},
      {{"/X", "DIR"}, 2, "", "usage: pelna-command /C LINE\n"},
      {{"--help"}, 0, "usage: pelna-command /C LINE\n\nRuns LINE", ""},
      {{"-V"}, 0, "pelna-command ", ""},
      {{"/c", "DIR", "*.PKT"}, 1, " Volume in drive C has no label\r\n", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.empty() ? "" : row.args[0]);
    InMemory m;
    EXPECT_EQ(runCommand(row.args, m.system), row.status);
    // Only the start is compared, since the help, the version and the listing go on after it.
    EXPECT_EQ(m.system.out.substr(0, std::string(row.outStart).size()), row.outStart);
    EXPECT_EQ(m.system.err, row.err);
  }
}

}  // namespace
}  // namespace pelna::command
