/*
 * Checks postMessage against the in-memory platform by comparing the stored message byte for byte
 * at fixed offsets. One test varies the files already in the directory and expects the number
 * after the highest existing .msg, while the older files stay as they were. The other leaves too
 * little disk space and expects a failure with no file under the new name.
 */
#include "stats/post.h"

#include <gtest/gtest.h>

#include "testing/memory_platform.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

TEST(Post, NextFreeNumberAndTheReportsLayout) {
  struct {
    const char* name;
    std::vector<std::string> existing;
    // The path expected back. 7.MSG counts in spite of its capitals, so the next is 8, while 9.txt
    // does not count beside 4.msg, which gives 5. An empty directory gives 2, just as one holding
    // only 1.msg does.
    const char* want;
  } rows[] = {
      {"empty directory", {}, "netmail/2.msg"},
      {"the tosser's mark alone", {"netmail/1.msg"}, "netmail/2.msg"},
      {"one above the highest", {"netmail/1.msg", "netmail/7.MSG", "netmail/3.msg"}, "netmail/8.msg"},
      {"other files left out", {"netmail/9.txt", "netmail/readme", "netmail/4.msg"}, "netmail/5.msg"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::FakePlatform fake;
    fake.files.directories.insert("NETMAIL");
    for (const std::string& f : row.existing) fake.files.put(f, "old");
    SiteConfig config{"5020", "100", "3", "Jane Doe", "netmail/", "inbound/", "true"};
    const Text path = postMessage(fake.files, fake.clock, config, "netmail/", {"one", "two"});
    EXPECT_EQ(path, row.want);
    const std::string m = fake.files.get(row.want);
    // 190 bytes come before the text, then two control lines of 8 bytes each, "one" and "two" with
    // their CR LF (10), and the closing NUL.
    ASSERT_EQ(m.size(), 190u + 16 + 10 + 1);
    // Going through c_str() cuts the field at its first NUL, so the padding after it is not
    // compared.
    EXPECT_EQ(m.substr(0, 36).c_str(), testing::kReportSender);
    EXPECT_EQ(m.substr(36, 36).c_str(), std::string("Jane Doe"));
    EXPECT_EQ(m.substr(72, 72).c_str(), std::string(kStatsSubject));
    EXPECT_EQ(m.substr(144, 20), std::string("07 Mar 95  14:05:09\0", 20));
    // Little-endian words: 0x0064 is node 100, twice, then a zero word, then 0x139c is net 5020,
    // twice. The explicit length keeps the NULs in the literal.
    EXPECT_EQ(m.substr(166, 10), std::string("\x64\0\x64\0\0\0\x9c\x13\x9c\x13", 10));
    EXPECT_EQ(m.substr(186, 2), std::string("\x01\x01", 2));  // Private and Local: the scan sends it
    // The literal is split before FMPT because F is a hex digit and would be read as part of the
    // \x01 escape.
    EXPECT_EQ(m.substr(190), std::string("\x01TOPT 3\r\x01" "FMPT 3\rone\r\ntwo\r\n\0", 27));
    for (const std::string& f : row.existing) EXPECT_EQ(fake.files.get(f), "old");
  }
}

TEST(Post, AFullDiskLeavesNoHalfMessage) {
  testing::FakePlatform fake;
  fake.files.directories.insert("NETMAIL");
  fake.files.diskSpace = 100;
  SiteConfig config{"5020", "100", "0", "Jane Doe", "netmail/", "inbound/", "true"};
  // The text alone is 400 bytes against 100 free, so the write cannot complete.
  EXPECT_FAILURE(postMessage(fake.files, fake.clock, config, "netmail/", {std::string(400, 'x')}), 61);
  EXPECT_FALSE(fake.files.has("netmail/2.msg"));
}

}  // namespace
}  // namespace pelna
