/*
 * Tests the journal's text format by writing lines with journalLine and reading them back with
 * journalLines and keysIn, then by running tables of good and bad texts through the form checks
 * and the key functions. The tests share one valid key and one valid identity, and most bad rows
 * spoil a single part of them.
 */
#include "maildir/journal_line.h"

#include <gtest/gtest.h>

namespace pelna::maildir {
namespace {

// The hash is 64 equal letters, since the form check looks at its length and characters alone.
const std::string kKey = "1234:1700000000.5:" + std::string(64, 'a');
const std::string kIdentity = "42:1234:1700000000.123456789";

TEST(JournalLine, WrittenThenReadBack) {
  const std::string bytes = journalLine("a.pkt", kIdentity, kKey) + journalLine("p0000001.pkt", kIdentity, kKey);
  EXPECT_EQ(bytes.substr(0, bytes.find('\n') + 1), "a.pkt\t" + kIdentity + "\t" + kKey + "\n");
  const std::vector<JournalLine> lines = journalLines(bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].number, 1u);
  EXPECT_EQ(lines[0].name, "a.pkt");
  EXPECT_EQ(lines[0].identity, kIdentity);
  EXPECT_EQ(lines[0].key, kKey);
  EXPECT_EQ(lines[0].ignored, "");
  EXPECT_EQ(lines[1].name, "p0000001.pkt");
  // Both lines carry the same key, and keysIn gives it twice: dropping repeats is left to the
  // caller.
  EXPECT_EQ(keysIn(bytes), (std::vector<std::string>{kKey, kKey}));
}

TEST(JournalLine, WhyALineIsIgnored) {
  // Each row should reach a different check or a different way to fail it. The order of checks
  // matters: the row with two fields is refused for its tab count before its fields are looked at,
  // and the long row of 513 bytes, one over the limit, before its tabs are counted.
  const struct {
    const char* name;
    std::string line;
    const char* why;
  } rows[] = {
      {"a good line", journalLine("a.pkt", kIdentity, kKey), ""},
      {"no line end", "a.pkt\t" + kIdentity + "\t" + kKey, "it does not end"},
      {"too long", std::string(513, 'x') + "\n", "it is too long"},
      {"two fields", "a.pkt\t" + kKey + "\n", "it is not NAME, IDENTITY and KEY"},
      {"four fields", journalLine("a.pkt", kIdentity, kKey + "\tx"), "it is not NAME, IDENTITY and KEY"},
      {"an upper-case name", journalLine("A.PKT", kIdentity, kKey), "its name is not a packet's the unpacker places"},
      {"a path", journalLine("../a.pkt", kIdentity, kKey), "its name is not a packet's the unpacker places"},
      {"a bad identity", journalLine("a.pkt", "42:1234", kKey), "it has no valid file identity"},
      {"a bad key", journalLine("a.pkt", kIdentity, "1234:5.6:abc"), "it has no valid bundle key"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<JournalLine> lines = journalLines(row.line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].ignored, row.why);
  }
}

TEST(JournalLine, ReadingStopsAtALineWithoutItsEnd) {
  const std::string bytes = journalLine("a.pkt", kIdentity, kKey) + "b.pkt\t" + kIdentity;
  const std::vector<JournalLine> lines = journalLines(bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].number, 2u);
  // The cut line still gets an entry and a number, so a reader can tell that the journal ends in
  // the middle of a line.
  EXPECT_EQ(lines[1].ignored, "it does not end");
  EXPECT_EQ(keysIn(bytes), std::vector<std::string>{kKey});
}

TEST(JournalLine, TheFieldForms) {
  // A key and an identity start alike, so each row is put to both checks. The rows cover a minus
  // sign, an upper-case hash, a hash one short, a number of 21 digits, and a +N that is zero, has
  // a leading zero, is empty, has a stray letter, has ten digits or comes twice.
  const struct {
    std::string text;
    bool key, identity;
  } rows[] = {
      {kKey, true, false},
      {kIdentity, false, true},
      {"-5:1234:-1.0", false, true},
      {"1234:1.5:" + std::string(64, 'A'), false, false},
      {"1234:1.5:" + std::string(63, 'a'), false, false},
      {std::string(21, '1') + ":1:1.1", false, false},
      {"", false, false},
      {kKey + "+1000", true, false},
      {kKey + "+0", false, false},
      {kKey + "+01", false, false},
      {kKey + "+", false, false},
      {kKey + "+12x", false, false},
      {kKey + "+1234567890", false, false},
      {kKey + "+5+5", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(isBundleKey(row.text), row.key);
    EXPECT_EQ(isFileIdentity(row.text), row.identity);
  }
}

TEST(JournalLine, AKeyComparesByItsSizeAndHashAlone) {
  // Differs from kKey in its time alone, so its identity must be equal and its stem must not.
  const std::string touched = "1234:1800000000.25:" + std::string(64, 'a');
  const struct {
    std::string key;
    std::string identity, stem, whole;
    std::size_t counted;
  } rows[] = {
      {kKey, "1234:" + std::string(64, 'a'), "1234:1700000000.5:", kKey, 0},
      {touched, "1234:" + std::string(64, 'a'), "1234:1800000000.25:", touched, 0},
      {kKey + "+1000", "1234:" + std::string(64, 'a'), "1234:1700000000.5:", kKey, 1000},
      {"-1:-5.0:" + std::string(64, 'b'), "-1:" + std::string(64, 'b'), "-1:-5.0:", "-1:-5.0:" + std::string(64, 'b'), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(bundleIdentity(row.key), row.identity);
    EXPECT_EQ(bundleKeyStemOf(row.key), row.stem);
    EXPECT_EQ(wholeBundleKey(row.key), row.whole);
    EXPECT_EQ(packetsCountedIn(row.key), row.counted);
  }
  EXPECT_EQ(partBundleKey(kKey, 2000), kKey + "+2000");
  // Starting from a key that already has +1000 shows that the old count is replaced.
  EXPECT_EQ(partBundleKey(kKey + "+1000", 2000), kKey + "+2000");
  EXPECT_EQ(keysIn(journalLine("a.pkt", kIdentity, kKey + "+7")), std::vector<std::string>{kKey + "+7"});
}

}  // namespace
}  // namespace pelna::maildir
