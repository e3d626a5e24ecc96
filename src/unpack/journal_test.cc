/*
 * Checks the forms of bundle keys and file identities, and what planReplay decides for each kind
 * of journal line. The plan is made from a map and a lambda in place of the directory and the
 * inbound, so no file is touched.
 */
#include "unpack/journal.h"

#include <gtest/gtest.h>

#include <map>

#include "maildir/journal_line.h"
#include "unpack/bundle_key.h"

namespace pelna::unpack {
namespace {

// Two well-formed keys that differ only in their last field: the tests treat kKey's bundle as
// present and kGone's as gone.
const std::string kKey = "120:1700000000.5:" + std::string(64, 'a');
const std::string kGone = "120:1700000000.5:" + std::string(64, 'b');

// The time needs its fraction after a dot, and the last field must be 64 characters long with no
// capitals: 63, or a capital A, is refused. An identity has one more number in front and allows
// nothing after the time.
TEST(BundleKey, ItsForm) {
  EXPECT_TRUE(maildir::isBundleKey(kKey));
  EXPECT_FALSE(maildir::isBundleKey("1:2:3:4.5"));  // the old device:inode:size:time
  EXPECT_FALSE(maildir::isBundleKey("120:1700000000:" + std::string(64, 'a')));
  EXPECT_FALSE(maildir::isBundleKey("120:1700000000.5:" + std::string(63, 'a')));
  EXPECT_FALSE(maildir::isBundleKey("120:1700000000.5:" + std::string(64, 'A')));
  EXPECT_TRUE(maildir::isFileIdentity("12:120:1700000000.5"));
  EXPECT_FALSE(maildir::isFileIdentity("12:120:1700000000"));
  EXPECT_FALSE(maildir::isFileIdentity("12:120:1700000000.5x"));
}

TEST(Journal, ALineIsActedOnOnlyWhenItNamesOurFileAndAKnownBundle) {
  // old.pkt is here with the very identity most of the ignored lines give, so those lines must
  // fail by their form and not because the file is missing or different.
  const std::map<std::string, EntryFacts> dir{
      {"ours.pkt", {true, "7:10:5.5"}},   {"kept.pkt", {true, "8:10:5.5"}}, {"sysop.pkt", {true, "99:10:5.5"}},
      {"link.pkt", {false, "9:10:5.5"}}, {"old.pkt", {true, "3:10:5.5"}},
  };
  // Finding no entry means the file is gone, which the plan passes over without counting it.
  const auto look = [&](const std::string& name) -> std::optional<EntryFacts> {
    const auto it = dir.find(name);
    if (it == dir.end()) return std::nullopt;
    return it->second;
  };
  const auto here = [](const std::string& key) { return key == kKey; };
  // Each line breaks one rule at most, so each outcome below has one cause. The last line would be
  // valid with its line end, as when an append was cut short.
  const std::string journal = "ours.pkt\t7:10:5.5\t" + kKey + "\n" +      // ours, bundle here: deleted
                              "kept.pkt\t8:10:5.5\t" + kGone + "\n" +      // ours, bundle gone: kept
                              "sysop.pkt\t7:10:5.5\t" + kKey + "\n" +      // another file under the name
                              "link.pkt\t9:10:5.5\t" + kKey + "\n" +       // not a regular file
                              "gone.pkt\t1:1:1.1\t" + kKey + "\n" +        // no such file: nothing
                              "old.pkt\t3:10\t" + kKey + "\n" +            // no identity: ignored
                              "old.pkt\n" +                                // no key: ignored
                              "old.pkt\t3:10:5.5\t1:2:3:4.5\n" +           // the old key: ignored
                              "../old.pkt\t3:10:5.5\t" + kKey + "\n" +     // no packet name: ignored
                              "OLD.PKT\t3:10:5.5\t" + kKey + "\n" +        // not as placed: ignored
                              std::string(600, 'x') + "\n" +               // too long: ignored
                              "old.pkt\t3:10:5.5\t" + kKey;                // no line end: ignored
  const ReplayPlan plan = planReplay(journal, look, here);
  ASSERT_EQ(plan.remove.size(), 1u);
  EXPECT_EQ(plan.remove[0].name, "ours.pkt");
  EXPECT_EQ(plan.kept, 1);
  // These are sysop.pkt, whose identity starts with 99 where the line says 7, and link.pkt, whose
  // identity matches but which is not a regular file. gone.pkt appears in no count.
  EXPECT_EQ(plan.notOurs, 2);
  // Line numbers start at 1 and count the valid lines too, so the first ignored line is 6.
  EXPECT_EQ(plan.ignored, (std::vector<std::string>{
                              "line 6: it has no valid file identity",
                              "line 7: it is not NAME, IDENTITY and KEY",
                              "line 8: it has no valid bundle key",
                              "line 9: its name is not a packet's the unpacker places",
                              "line 10: its name is not a packet's the unpacker places",
                              "line 11: it is too long",
                              "line 12: it does not end",
                          }));
}

}  // namespace
}  // namespace pelna::unpack
