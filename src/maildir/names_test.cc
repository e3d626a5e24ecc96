/*
 * Pins down the shared file names: the order and form of the counted journals, and that the fixed
 * names cannot be taken for one another.
 */
#include "maildir/names.h"

#include "dos/dos_name.h"
#include "maildir/private_names.h"

#include <gtest/gtest.h>
#include <strings.h>

namespace pelna::maildir {
namespace {

TEST(MailDirNames, CountedJournalsInTheOrderTried) {
  const std::vector<std::string> names = countedJournalNames();
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "pelna.jd0");
  EXPECT_EQ(names.back(), "pelna.jd9");
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // The index is the digit, so a change in the order tried fails here as well as a wrong name.
    EXPECT_EQ(names[i], "pelna.jd" + std::to_string(i));
    EXPECT_TRUE(isCountedJournalName(names[i]));
  }
}

TEST(MailDirNames, WhatIsNoCountedJournal) {
  const struct {
    const char* name;
    bool counted;
  } rows[] = {{"pelna.jd5", true}, {"pelna.jd", false}, {"pelna.jd10", false}, {"pelna.jdx", false},
              {"PELNA.JD0", false}, {"pelna.jnl", false}, {"pelna.cnt", false}, {"xpelna.jd0", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(isCountedJournalName(row.name), row.counted);
  }
}

TEST(MailDirNames, TheSharedFilesAreDistinctEvenIgnoringCase) {
  const std::vector<std::string> shared{kConfigFile, kListingFile, kLockFile, kJournal, kCountedRecord};
  for (std::size_t i = 0; i < shared.size(); ++i) {
    for (std::size_t j = i + 1; j < shared.size(); ++j) {
      SCOPED_TRACE(shared[i] + " " + shared[j]);
      // Names are compared without case because pelna looks them up that way; two that differed
      // only in case would be one file to it.
      EXPECT_NE(strcasecmp(shared[i].c_str(), shared[j].c_str()), 0);
    }
  }
}

TEST(MailDirNames, TheRecordsDraftIsNeitherListedNorCleanedUp) {
  // The draft has a dash where kStagePrefix has its final dot, so neither ownerOf nor tokenOwner
  // finds a run in it.
  EXPECT_FALSE(hasShortForm(kCountedRecordDraft));
  EXPECT_EQ(ownerOf(kCountedRecordDraft, kStagePrefix), "");
  EXPECT_EQ(tokenOwner(kCountedRecordDraft), "");
}

}  // namespace
}  // namespace pelna::maildir
