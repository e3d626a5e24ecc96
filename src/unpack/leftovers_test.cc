/*
 * Runs the cleanup and the run token on an in-memory set of entries and locks, so that links,
 * other users' directories and locks held by other runs can be set up at will. Each table row puts
 * its entries, marks some as held elsewhere, runs removeLeftovers and compares what remains. Two
 * further tests follow a token from take to its destructor, and the messages when it cannot be
 * made.
 */
#include "unpack/leftovers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "maildir/private_names.h"
#include "testing/memory_entry_locks.h"

namespace pelna::unpack {
namespace {

// The strings below are built from these two ids when the program starts, in the order they are
// written here, so the ids must stay first.
const std::string kRun = "0123456789abcdef";
const std::string kOther = "fedcba9876543210";
const std::string token = maildir::tokenName(kRun);
const std::string stage1 = maildir::stageName(kRun, "1111111111111111");
const std::string stage2 = maildir::stageName(kRun, "2222222222222222");
const std::string otherStage = maildir::stageName(kOther, "3333333333333333");
const std::string privateDir = "tmp/" + maildir::privateName(kRun, "4444444444444444");

// The mail directory's names, as the run lists them: the entries without a slash.
std::vector<std::string> mailNames(const MemoryEntryLocks& locks) {
  // "tmp" has no slash either and is passed along with the rest; it has no stage or token form, so
  // the cleanup ignores it.
  std::vector<std::string> names;
  for (const std::string& p : locks.paths()) {
    if (p.find('/') == std::string::npos) names.push_back(p);
  }
  return names;
}

TEST(Leftovers, OnlyWhatNoLivingRunHoldsIsRemoved) {
  using K = PathKind;
  const struct {
    const char* what;
    std::vector<std::pair<std::string, PathKind>> entries;
    std::vector<std::string> heldElsewhere;
    // The order is the sorted one, not that of the puts: in the last row "00000001.pkt" is put
    // after "pelna-unpack." + kRun but is expected before it.
    std::vector<std::string> want;  // what is left, in order
  } rows[] = {
      {"a killed run's token, stage files and private directory",
       {{token, K::regularFile}, {stage1, K::regularFile}, {stage2, K::regularFile}, {"tmp", K::ownDirectory},
        {privateDir, K::ownDirectory}, {privateDir + "/out", K::ownDirectory}, {privateDir + "/out/a.pkt", K::regularFile}},
       {},
       {"tmp"}},
      {"a living run's",
       {{token, K::regularFile}, {stage1, K::regularFile}, {"tmp", K::ownDirectory}, {privateDir, K::ownDirectory}},
       {token, privateDir},
       {token, stage1, "tmp", privateDir}},
      {"stage files whose token is gone", {{stage1, K::regularFile}, {otherStage, K::regularFile}}, {}, {}},
      {"a token alone", {{token, K::regularFile}}, {}, {}},
      {"a token that is a link: its stage files stay",
       {{token, K::other}, {stage1, K::regularFile}},
       {},
       {token, stage1}},
      {"a token that is a directory: its stage files go, it stays",
       {{token, K::ownDirectory}, {stage1, K::regularFile}},
       {},
       {token}},
      {"stage names that are no regular file stay",
       {{stage1, K::other}, {stage2, K::ownDirectory}},
       {},
       {stage1, stage2}},
      {"another run's stage files are its own",
       {{token, K::regularFile}, {stage1, K::regularFile}, {otherStage, K::regularFile}},
       {token},
       {token, stage1}},
      {"a private name that is another user's directory, a file or a link",
       {{"tmp", K::ownDirectory},
        {"tmp/" + maildir::privateName(kRun, "5555555555555555"), K::otherDirectory},
        {"tmp/" + maildir::privateName(kRun, "6666666666666666"), K::regularFile},
        {"tmp/" + maildir::privateName(kRun, "7777777777777777"), K::other}},
       {},
       {"tmp", "tmp/" + maildir::privateName(kRun, "5555555555555555"),
        "tmp/" + maildir::privateName(kRun, "6666666666666666"),
        "tmp/" + maildir::privateName(kRun, "7777777777777777")}},
      {"names of other forms",
       {{".pelna-unpack.xyz", K::regularFile}, {"pelna-unpack." + kRun, K::regularFile},
        {"00000001.pkt", K::regularFile}, {"tmp", K::ownDirectory}, {"tmp/pelna-unpack." + kRun, K::ownDirectory},
        {"tmp/" + token.substr(1) + ".x", K::ownDirectory}},
       {},
       {".pelna-unpack.xyz", "00000001.pkt", "pelna-unpack." + kRun, "tmp", "tmp/pelna-unpack." + kRun,
        "tmp/" + token.substr(1) + ".x"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryEntryLocks locks;
    for (const auto& [path, kind] : row.entries) locks.put(path, kind);
    // A lock held elsewhere makes the cleanup's own attempt fail. For the token this spares all
    // stage files of its run, while a stage file of kOther, which has no token, still goes.
    for (const std::string& path : row.heldElsewhere) locks.holdElsewhere(path);
    removeLeftovers(locks, mailNames(locks), "tmp");
    EXPECT_EQ(locks.paths(), row.want);
    // Only the locks put there by the row may remain. One more would mean that the cleanup kept a
    // token or directory locked after it was done with it.
    EXPECT_EQ(locks.held().size(), row.heldElsewhere.size()) << "every lock of the cleanup is let go";
  }
}

TEST(Leftovers, ARunsTokenKeepsItsStageFilesUntilItEnds) {
  MemoryEntryLocks locks;
  std::string id;
  {
    // The inner block sets the run's life: its closing brace calls the destructor, which removes
    // the token and lets go of the lock.
    RunToken run(locks);
    std::string why;
    ASSERT_TRUE(run.take(why)) << why;
    id = run.id();
    ASSERT_EQ(id.size(), 16u);
    const std::string stage = maildir::stageName(id, "1111111111111111");
    locks.put(stage, PathKind::regularFile);
    // The stage file is there before the cleanup and carries the run's id, so only the held token
    // can save it.
    removeLeftovers(locks, mailNames(locks), "tmp");
    EXPECT_EQ(locks.paths(), (std::vector<std::string>{maildir::tokenName(id), stage}))
        << "another run's cleanup leaves a living run's files";
  }
  // The destructor takes away the token alone. The stage file stays, and as no token goes with it
  // now, a later cleanup would remove it.
  EXPECT_EQ(locks.paths(), (std::vector<std::string>{maildir::stageName(id, "1111111111111111")}))
      << "the token goes at the run's end, and with it the lock";
  EXPECT_TRUE(locks.held().empty());
}

TEST(Leftovers, ATokenThatCannotBeMadeSaysWhy) {
  // Two kinds of failure: EACCES and EROFS end take at the first attempt with the system's text,
  // while EEXIST only means that the name is taken, so another id is tried, 16 in all, before the
  // general message.
  const struct {
    int error;
    const char* want;
  } rows[] = {
      {EACCES, "Permission denied"},
      {EROFS, "Read-only file system"},
      {EEXIST, "cannot lock a token of its own in the current directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.want);
    MemoryEntryLocks locks;
    locks.failCreates(row.error);
    RunToken run(locks);
    std::string why;
    EXPECT_FALSE(run.take(why));
    if (row.error == EEXIST) {
      EXPECT_EQ(why, row.want) << "a name taken each time is tried no more than so often";
    } else {
      // The random id stands in the middle of the message, so only its beginning and its end can
      // be compared.
      EXPECT_EQ(why.rfind("cannot create .pelna-unpack.", 0), 0u) << why;
      EXPECT_EQ(why.substr(why.size() - std::string(row.want).size()), row.want);
    }
    // A failed take must leave no token behind.
    EXPECT_TRUE(locks.paths().empty());
  }
}

}  // namespace
}  // namespace pelna::unpack
