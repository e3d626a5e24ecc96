#include "dos_io/file_slot.h"

#include <gtest/gtest.h>

#include "platform/memory_platform.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::bytes;

struct FileSlotTest : ::testing::Test {
  testing::MemoryFileSystem files;
  FileSlot slot{files};
  std::vector<Text> itemsOf(const std::string& content) {
    files.put("LIST.TMP", content);
    slot.openForReading("LIST.TMP");
    std::vector<Text> items;
    while (!slot.atEnd()) items.push_back(slot.readItem());
    slot.close();
    return items;
  }
};

TEST_F(FileSlotTest, ReadItemRules) {
  struct {
    const char* name;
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
    EXPECT_EQ(itemsOf(row.content), row.want);
  }
}

TEST_F(FileSlotTest, ReadItemOnlyBlanksLeftFails) {
  files.put("LIST.TMP", "A\r\n   ");
  slot.openForReading("LIST.TMP");
  EXPECT_EQ(slot.readItem(), "A");
  EXPECT_FALSE(slot.atEnd());
  EXPECT_FAILURE(slot.readItem(), 62);
}

TEST_F(FileSlotTest, TextEndsAtByte26AndReadsAcrossBuffers) {
  std::string content(1000, 'x');
  content[700] = 26;
  files.put("a.txt", content);
  slot.openForReading("A.TXT");
  EXPECT_EQ(slot.readBytes(700), std::string(700, 'x'));
  EXPECT_TRUE(slot.atEnd());
  EXPECT_FAILURE(slot.readBytes(1), 62);
}

TEST_F(FileSlotTest, OutputReplacesOldContent) {
  files.put("out.bin", std::string(10, 'o'));
  slot.openForOutput("OUT.BIN");
  slot.writeText("abcd");
  slot.close();
  EXPECT_EQ(files.get("out.bin"), "abcd");
  slot.openForOutput("new.txt");
  slot.writeText(std::string(600, 'a'));
  slot.writeLine(bytes({0, 1, 26}));
  EXPECT_FAILURE(slot.atEnd(), 54);
  slot.close();
  EXPECT_EQ(files.get("new.txt"), std::string(600, 'a') + bytes({0, 1, 26, 13, 10}));
}

TEST_F(FileSlotTest, OpenRules) {
  EXPECT_FAILURE(slot.openForReading("MISSING.CFG"), 53);
  EXPECT_FAILURE(slot.openForOutput("nodir/1.MSG"), 76);
  EXPECT_FAILURE(slot.openForOutput("1E+08.MSG"), 64);
  EXPECT_FAILURE(slot.openForReading("C:PELNA.CFG"), 68);
  files.put("a", "");
  slot.openForReading("a");
  EXPECT_FAILURE(slot.openForOutput("b"), 55);
  EXPECT_FAILURE(slot.openForByteAccess("b"), 55);
}

TEST_F(FileSlotTest, DeleteFile) {
  files.put("a.pkt", "1");
  files.put("B.PKT", "2");
  files.put("c.msg", "3");
  EXPECT_FAILURE(slot.deleteFile("*.XYZ"), 53);
  slot.deleteFile("*.PKT");
  EXPECT_FALSE(files.has("a.pkt"));
  EXPECT_FALSE(files.has("b.pkt"));
  EXPECT_TRUE(files.has("c.msg"));
  slot.openForReading("C.MSG");
  EXPECT_FAILURE(slot.deleteFile("c.msg"), 55);
  EXPECT_TRUE(files.has("c.msg"));
  files.put("p.tmp", "");
  files.protectedFiles.insert("P.TMP");
  EXPECT_FAILURE(slot.deleteFile("P.TMP"), 75);
}

TEST_F(FileSlotTest, ByteAccess) {
  slot.openForByteAccess("NEW.PKT");
  EXPECT_TRUE(files.has("new.pkt"));
  EXPECT_EQ(slot.fileLength(), 0);
  EXPECT_EQ(slot.readBytes(5), "");
  EXPECT_TRUE(slot.atEnd());
  slot.close();

  files.put("ten.pkt", std::string("0123456789"));
  slot.openForByteAccess("TEN.PKT");
  EXPECT_EQ(slot.filePosition(), 1);
  EXPECT_FALSE(slot.atEnd());
  EXPECT_EQ(slot.readBytes(255), "0123456789");
  EXPECT_EQ(slot.filePosition(), slot.fileLength() + 1);
  EXPECT_TRUE(slot.atEnd());
  slot.seekTo(slot.fileLength());
  EXPECT_FALSE(slot.atEnd());
  EXPECT_EQ(slot.filePosition(), 10);
  EXPECT_EQ(slot.readBytes(1), "9");
  EXPECT_FAILURE(slot.seekTo(0), 63);
  slot.seekTo(110);
  EXPECT_EQ(slot.readBytes(1), "");
  slot.seekTo(3);
  EXPECT_EQ(slot.readBytes(3), "234");
  EXPECT_EQ(slot.filePosition(), 6);
  slot.close();
  EXPECT_FAILURE(slot.filePosition(), 52);
}

TEST_F(FileSlotTest, ByteAccessReadAheadKeepsExactPositions) {
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  big[100] = 26;
  files.put("big.pkt", big);
  slot.openForByteAccess("big.pkt");
  std::string seen;
  Text piece;
  while (true) {
    slot.readBytesInto(255, piece);
    seen += piece;
    if (slot.atEnd()) break;
  }
  EXPECT_EQ(seen, big);
  slot.seekTo(65536 - 2);
  EXPECT_EQ(slot.readBytes(4), big.substr(65536 - 3, 4));
  slot.seekTo(199999);
  EXPECT_EQ(slot.readBytes(5), big.substr(199998));
  EXPECT_TRUE(slot.atEnd());
}

}  // namespace
}  // namespace pelna
