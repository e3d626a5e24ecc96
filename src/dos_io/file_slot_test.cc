// The file slot over both file systems: every case runs on the in-memory fake and on the
// Linux layer, so the fake the phases' tests use cannot drift from the real one.

#include "dos_io/file_slot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "dos/text_functions.h"
#include "testing/memory_platform.h"
#include "platform/platform_posix.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::bytes;

// The in-memory file system.
struct MemoryFiles {
  testing::MemoryFileSystem files;
  // Keeps the spelling given, which is what hasExactly looks for.
  void put(const std::string& name, const std::string& content) { files.put(name, content); }
  /// True when a file of exactly this spelling is there.
  bool hasExactly(const std::string& name) const { return files.files.count(name) != 0; }
  /// The bytes of the file of exactly this spelling.
  std::string read(const std::string& name) const { return files.files.at(name); }
  // Directories are entered in upper case, unlike files, which put stores as they are spelt.
  void mkdir(const std::string& name) { files.directories.insert(upperCase(name)); }
  /// Leaves no room for what is written into `name`; false when this cannot be arranged.
  bool fillDisk(const std::string&) {
    // The name is not needed here: the whole fake runs out of room, not one file.
    files.diskSpace = 0;
    return true;
  }
};

// The Linux file system, in a temporary directory that is the current one.
struct LinuxFiles {
  // The order of these members matters: `here` takes its path from `dir`, so `dir` is built first
  // and destroyed last.
  testing::TempDir dir;
  testing::CurrentDirectory here{dir.path()};
  PosixFileSystem files;
  void put(const std::string& name, const std::string& content) { dir.write(name, content); }
  bool hasExactly(const std::string& name) const { return dir.exists(name); }
  std::string read(const std::string& name) const { return dir.read(name); }
  void mkdir(const std::string& name) { dir.mkdir(name); }
  bool fillDisk(const std::string& name) {
    // Every write to /dev/full fails for lack of space, though it opens normally, so a link to it
    // stands in for a full disk. The access test comes first so that no link is left behind where
    // the device is missing.
    return ::access("/dev/full", W_OK) == 0 && ::symlink("/dev/full", dir.at(name).c_str()) == 0;
  }
};

// Runs each case on one kind of environment. `env` is declared before `slot` because the slot
// keeps a reference to its file system. TearDown abandons rather than closes: a test may end with
// the slot open or its disk full, and close could then raise a failure of its own.
template <typename Files>
struct FileSlotTest : ::testing::Test {
  Files env;
  FileSlot slot{env.files};
  void TearDown() override { slot.abandon(); }
  // Reads content to its end as a caller would, testing atEnd before each item. Content ending in
  // blanks alone would raise 62 here, since atEnd does not skip them. The close lets the next row
  // open the file again without failure 55.
  std::vector<Text> itemsOf(const std::string& content) {
    env.put("LIST.TMP", content);
    slot.openForReading("LIST.TMP");
    std::vector<Text> items;
    while (!slot.atEnd()) items.push_back(slot.readItem());
    slot.close();
    return items;
  }
};

using FileSystems = ::testing::Types<MemoryFiles, LinuxFiles>;
TYPED_TEST_SUITE(FileSlotTest, FileSystems);

TYPED_TEST(FileSlotTest, ReadItemRules) {
  struct {
    const char* name;
    // A std::string, so that a row can hold a NUL: the one that does gives its length, 7, because
    // a plain literal would stop at the NUL.
    std::string content;
    std::vector<Text> want;
  } rows[] = {
      {"blanks around", "   AB CD  \r\nNEXT\r\n", {"AB CD", "NEXT"}},
      {"commas split", "12,345 bytes, 5 files\r\n", {"12", "345 bytes", "5 files"}},
      {"empty line", "\r\nX\r\n", {"", "X"}},
      {"lone LF", "A\r\n\n", {"A", ""}},
      {"LF and NUL dropped", std::string("A\nB\0C\r\n", 7), {"ABC"}},
      {"CR after LF does not end", "A\n\rB\r\n", {"AB"}},
      {"leading tabs", "\t\tX \r\n", {"X"}},
      {"quoted", "\"a,b\r\nc\"  ,next\r\n", {"a,b\r\nc", "next"}},
      {"quoted at line end", "\"q\" \r\nz", {"q", "z"}},
      {"no final line end", "FOO      PKT", {"FOO      PKT"}},
      {"end mark", "A\r\n\x1a" "B\r\n", {"A"}},
      {"listing line", "FOO      PKT         1,234 12-22-26   2:50p\r\n",
       {"FOO      PKT         1", "234 12-22-26   2:50p"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(this->itemsOf(row.content), row.want);
  }
}

// A listing of years of reports is megabytes: items that run across the blocks the text is
// read in come out whole, and the longest text a line may hold is kept to its limit there too.
TYPED_TEST(FileSlotTest, ItemsAcrossReadBlocks) {
  // The 20000 lines come to over 900,000 bytes, so peekText refills its 65,536-byte buffer about
  // fourteen times, wherever in a line a block happens to end.
  std::string content;
  std::vector<Text> want;
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    content += n + "        MSG   " + n + "," + n + " 01-05-27  2:32a\r\n";
    want.push_back(n + "        MSG   " + n);
    want.push_back(n + " 01-05-27  2:32a");
  }
  content += std::string(kTextLimit, 'y') + "\r\n";
  want.push_back(std::string(kTextLimit, 'y'));
  this->env.put("LIST.TMP", content + std::string(kTextLimit + 1, 'z') + "\r\nafter\r\n");
  this->slot.openForReading("LIST.TMP");
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Text item = this->slot.readItem();
    // Stops at the first wrong item and shows 40 bytes of it; one slip would otherwise put all the
    // later items out of step and flood the output.
    if (item != want[i]) FAIL() << "item " << i << ": " << item.substr(0, 40) << " for " << want[i].substr(0, 40);
  }
  // The bulk copy stops at kTextLimit bytes; the one 'z' beyond goes through appendByte, which
  // refuses it with 5 instead of cutting the item short.
  EXPECT_FAILURE(this->slot.readItem(), 5);
}

TYPED_TEST(FileSlotTest, ReadItemOnlyBlanksLeftFails) {
  this->env.put("LIST.TMP", "A\r\n   ");
  this->slot.openForReading("LIST.TMP");
  EXPECT_EQ(this->slot.readItem(), "A");
  // A blank is still a byte to read, so the end is not reached; readItem then skips the three
  // blanks, finds nothing and fails.
  EXPECT_FALSE(this->slot.atEnd());
  EXPECT_FAILURE(this->slot.readItem(), 62);
}

TYPED_TEST(FileSlotTest, TextEndsAtByte26AndReadsAcrossBuffers) {
  std::string content(1000, 'x');
  content[700] = 26;
  this->env.put("a.txt", content);
  this->slot.openForReading("A.TXT");
  EXPECT_EQ(this->slot.readBytes(700), std::string(700, 'x'));
  // Byte 26 at offset 700 is never stepped over, so the 299 bytes behind it stay out of reach and
  // a further read fails as at a real end.
  EXPECT_TRUE(this->slot.atEnd());
  EXPECT_FAILURE(this->slot.readBytes(1), 62);
}

TYPED_TEST(FileSlotTest, NamesIgnoreCaseAndNewFilesAreLowerCase) {
  FileSlot& file = this->slot;
  this->env.put("Mail/Foo.Pkt", "packet");
  // The directory is matched ignoring case as well, and a backslash parts it from the name as a
  // slash does.
  file.openForReading("MAIL\\FOO.PKT");
  EXPECT_EQ(file.readBytes(6), "packet");
  file.close();
  file.openForOutput("13.MSG");
  file.writeText("x");
  file.close();
  EXPECT_TRUE(this->env.hasExactly("13.msg"));
  EXPECT_FALSE(this->env.hasExactly("13.MSG"));
  // With two spellings there, the exact one is opened.
  this->env.put("13.MSG", "old");
  file.openForOutput("13.msg");
  file.writeText("new");
  file.close();
  EXPECT_EQ(this->env.read("13.msg"), "new");
  EXPECT_EQ(this->env.read("13.MSG"), "old");
}

TYPED_TEST(FileSlotTest, OutputReplacesOldContent) {
  FileSlot& file = this->slot;
  this->env.put("out.bin", std::string(10, 'o'));
  file.openForOutput("OUT.BIN");
  file.writeText("abcd");
  file.close();
  EXPECT_EQ(this->env.read("out.bin"), "abcd");
  file.openForOutput("new.txt");
  // Of these 600 bytes one block of 512 goes out at once and 88 wait; the five bytes of the next
  // line join them, and close writes the 93.
  file.writeText(std::string(600, 'a'));
  file.writeLine(bytes({0, 1, 26}));
  // The refused end test leaves the slot open and its held-back bytes intact.
  EXPECT_FAILURE(file.atEnd(), 54);
  file.close();
  EXPECT_EQ(this->env.read("new.txt"), std::string(600, 'a') + bytes({0, 1, 26, 13, 10}));
}

TYPED_TEST(FileSlotTest, NewOutputNeverOpensAFileAlreadyThere) {
  FileSlot& file = this->slot;
  this->env.put("13.MSG", "old");
  EXPECT_FALSE(file.openForNewOutput("13.msg"));
  // openIn sets the mode only after the file system has opened the file, so a refusal leaves the
  // slot closed and ready for the next name.
  EXPECT_FALSE(file.isOpen());
  EXPECT_TRUE(file.openForNewOutput("15.MSG"));
  file.writeText("new");
  file.close();
  EXPECT_EQ(this->env.read("13.MSG"), "old");
  EXPECT_EQ(this->env.read("15.msg"), "new");
}

TYPED_TEST(FileSlotTest, OpenRules) {
  FileSlot& file = this->slot;
  EXPECT_FAILURE(file.openForReading("MISSING.CFG"), 53);
  EXPECT_FAILURE(file.openForReading("nodir/PELNA.CFG"), 76);
  EXPECT_FAILURE(file.openForOutput("nodir/1.MSG"), 76);
  EXPECT_FAILURE(file.openForOutput("1E+08.MSG"), 64);
  EXPECT_FAILURE(file.openForReading("C:PELNA.CFG"), 68);
  // A path that leads through a plain file counts as a missing directory.
  this->env.put("plain", "");
  EXPECT_FAILURE(file.openForOutput("plain/1.MSG"), 76);
  this->env.mkdir("sub.pkt");
  EXPECT_FAILURE(file.openForReading("SUB.PKT"), 75);
  EXPECT_FAILURE(file.openForOutput("SUB.PKT"), 75);
  this->env.put("a", "");
  file.openForReading("a");
  EXPECT_FAILURE(file.openForOutput("b"), 55);
}

TYPED_TEST(FileSlotTest, DeleteFileWithWildcards) {
  FileSlot& file = this->slot;
  FileSystem& files = this->env.files;
  this->env.put("a.pkt", "1");
  this->env.put("B.PKT", "2");
  this->env.put("long-name.pkt", "3");
  this->env.mkdir("d.pkt");
  this->env.put("keep.msg", "4");
  EXPECT_FAILURE(file.deleteFile("*.XYZ"), 53);
  file.deleteFile("*.PKT");
  EXPECT_FALSE(files.exists("a.pkt"));
  EXPECT_FALSE(files.exists("b.pkt"));
  EXPECT_TRUE(files.exists("long-name.pkt")) << "no 8.3 name: no match";
  EXPECT_TRUE(files.exists("d.pkt")) << "a directory stays";
  EXPECT_TRUE(files.exists("keep.msg"));
  // Only the long name and the directory are left, and neither counts as a match.
  EXPECT_FAILURE(file.deleteFile("*.PKT"), 53);
  file.openForReading("KEEP.MSG");
  // The open file is recognised by identity, not by the spelling asked for: KEEP.MSG and keep.msg
  // lead to the same one.
  EXPECT_FAILURE(file.deleteFile("keep.msg"), 55);
  EXPECT_TRUE(files.exists("keep.msg"));
}

TYPED_TEST(FileSlotTest, MatchesAreSortedByShortName) {
  FileSystem& files = this->env.files;
  for (const char* name : {"zz.pkt", "AB.PKT", "a.pkt", "long-name.pkt", "b.msg"}) this->env.put(name, "");
  // Case plays no part in the order: by plain bytes AB.PKT would come before a.pkt.
  EXPECT_EQ(files.match("*.PKT"), (std::vector<std::string>{"a.pkt", "AB.PKT", "zz.pkt"}));
  EXPECT_FAILURE(files.match("missing/*.MSG"), 76);
}

TYPED_TEST(FileSlotTest, DiskFullOnClose) {
  FileSlot& file = this->slot;
  if (!this->env.fillDisk("full.msg")) GTEST_SKIP() << "no /dev/full";
  file.openForOutput("FULL.MSG");
  file.writeText("report");
  // The six bytes are fewer than a block, so writeText only holds them back and the full disk
  // shows first at close, which abandons the file before passing the failure on.
  EXPECT_FAILURE(file.close(), 61);
  EXPECT_FALSE(file.isOpen());
}

// What only the fake can arrange: a file that refuses to go.
TEST(FileSlotOnTheFake, AProtectedFileIsNotDeleted) {
  testing::MemoryFileSystem files;
  FileSlot slot(files);
  files.put("p.tmp", "");
  // Entered in upper case although the file is p.tmp.
  files.protectedFiles.insert("P.TMP");
  EXPECT_FAILURE(slot.deleteFile("P.TMP"), 75);
  EXPECT_TRUE(files.has("p.tmp"));
}

}  // namespace
}  // namespace pelna
