#include "unpack/counted_bundles.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "maildir/names.h"
#include "testing/memory_platform.h"

namespace pelna::unpack {
namespace {

// The key of bundle `i`: its size, a time, and a SHA-256 of its own.
std::string keyOf(int i) {
  char sha[65];
  std::snprintf(sha, sizeof sha, "%064x", i);
  return std::to_string(100 + i) + ":1700000000." + std::to_string(i % 7) + ":" + sha;
}

TEST(CountedRecord, ARecordOfManyBlocksIsReadLineByLineAsItWasWhole) {
  // Far more than one block of the reading, so that lines are cut at the blocks' ends;
  // a key forgotten, a dead line, a file line, and a last line that does not end.
  std::string record;
  const int keys = 5000;
  for (int i = 0; i < keys; ++i) record += (i % 3 == 0 ? "pass\t7\t" : "") + keyOf(i) + "\n";
  record += "-" + keyOf(17) + "\n";
  record += "no key here\n";
  record += "@\t" + keyOf(3) + "\tFACTS\tinbound/00000003.mo0\n";
  const std::string cut = keyOf(keys);
  record += cut.substr(0, 40);
  ASSERT_GT(record.size(), 4u * 64 * 1024);
  testing::MemoryFileSystem files;
  files.put(maildir::kCountedRecord, record);
  CountedBundles counted(files);
  counted.load();
  EXPECT_EQ(counted.size(), static_cast<std::size_t>(keys - 1));
  EXPECT_EQ(counted.lines(), static_cast<std::size_t>(keys + 3));
  for (int i : {0, 1, 2, 3, 4095, 4096, keys - 1}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(counted.has(keyOf(i)));
  }
  EXPECT_FALSE(counted.has(keyOf(17))) << "forgotten by its later line";
  EXPECT_FALSE(counted.has(cut)) << "a line that does not end is no line";
  EXPECT_EQ(counted.knownKey("inbound/00000003.mo0", "FACTS"), keyOf(3));
  // What is added goes after a line of its own: the cut line stays no line.
  std::unordered_set<std::string> inbound;
  for (int i = 0; i < keys; ++i) inbound.insert(keyOf(i));
  counted.noteRead("inbound/00000003.mo0", "FACTS", keyOf(3));
  counted.keepOnly(inbound, {});
  EXPECT_EQ(files.get(maildir::kCountedRecord), record) << "nothing changed: nothing written";
  inbound.erase(keyOf(5));
  counted.keepOnly(inbound, {});
  EXPECT_EQ(files.get(maildir::kCountedRecord), record + "\n-" + keyOf(5) + "\n");
  CountedBundles again(files);
  again.load();
  EXPECT_EQ(again.size(), static_cast<std::size_t>(keys - 2));
  EXPECT_FALSE(again.has(keyOf(5)));
  EXPECT_TRUE(again.has(keyOf(6)));
}

TEST(CountedRecord, AKeyFoundAgainKeepsItsFirstFormAndCountsFurther) {
  testing::MemoryFileSystem files;
  const std::string key = keyOf(1);
  const std::string touched = "101:1800000000.5:" + key.substr(key.rfind(':') + 1);
  files.put(maildir::kCountedRecord, key + "+2\n" + touched + "+3\n" + keyOf(2) + "\n");
  CountedBundles counted(files);
  counted.load();
  EXPECT_EQ(counted.size(), 2u);
  EXPECT_EQ(counted.packetsCounted(touched), 3u) << "the same bundle by its size and SHA-256";
  EXPECT_FALSE(counted.has(key));
  EXPECT_EQ(counted.counted("999:1800000000.5:" + key.substr(key.rfind(':') + 1)), 0u) << "another size";
  counted.keepOnly({key, keyOf(2)}, {});
  CountedBundles again(files);
  again.load();
  EXPECT_EQ(again.packetsCounted(key), 3u);
  EXPECT_TRUE(again.has(keyOf(2)));
}

}  // namespace
}  // namespace pelna::unpack
