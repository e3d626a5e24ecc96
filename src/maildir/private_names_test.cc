/*
 * Checks the reading of names against hand-written ones, good and malformed, and then against
 * names the builders make.
 */
#include "maildir/private_names.h"

#include <gtest/gtest.h>

namespace pelna::maildir {
namespace {

// The refused rows have a random part one digit short, upper-case hex, a short run id, no random
// part, or no leading dot where the stage prefix needs one.
TEST(PrivateNames, OwnerIsTheRunIdOfAWellFormedName) {
  const struct {
    const char* name;
    std::string_view prefix;
    std::string run;
  } rows[] = {
      {".pelna-unpack.0123456789abcdef.fedcba9876543210", kStagePrefix, "0123456789abcdef"},
      {"pelna-unpack.ffffffffffffffff.0000000000000000", kPrivatePrefix, "ffffffffffffffff"},
      {".pelna-unpack.0123456789abcdef.fedcba987654321", kStagePrefix, ""},
      {".pelna-unpack.0123456789ABCDEF.fedcba9876543210", kStagePrefix, ""},
      {".pelna-unpack.123.0123456789abcdef", kStagePrefix, ""},
      {".pelna-unpack.0123456789abcdef", kStagePrefix, ""},
      {"pelna-unpack.0123456789abcdef.fedcba9876543210", kStagePrefix, ""},
      {"pelna-unpack.XXXXXX", kPrivatePrefix, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ownerOf(row.name, row.prefix), row.run);
  }
  EXPECT_EQ(tokenOwner(".pelna-unpack.0123456789abcdef"), "0123456789abcdef");
  EXPECT_EQ(tokenOwner(".pelna-unpack.0123456789abcdef.fedcba9876543210"), "");
  EXPECT_EQ(tokenOwner("pelna-unpack.0123456789abcdef"), "");
}

// The values include 0 and all bits set, where missing padding or a lost high digit would show.
TEST(PrivateNames, WhatIsMadeIsReadBack) {
  const struct {
    std::uint64_t run, random;
  } rows[] = {{0, 0}, {1, 2}, {0x0123456789abcdefULL, 0xfedcba9876543210ULL}, {~0ULL, ~0ULL}};
  for (const auto& row : rows) {
    const std::string run = hex16(row.run), random = hex16(row.random);
    SCOPED_TRACE(run + "." + random);
    ASSERT_EQ(run.size(), 16u);
    EXPECT_EQ(ownerOf(stageName(run, random), kStagePrefix), run);
    EXPECT_EQ(ownerOf(privateName(run, random), kPrivatePrefix), run);
    EXPECT_EQ(tokenOwner(tokenName(run)), run);
    // The two prefixes differ only in the leading dot, so this holds because ownerOf matches from
    // the first character on.
    EXPECT_EQ(ownerOf(stageName(run, random), kPrivatePrefix), "") << "a stage file is no private directory";
    // tokenOwner wants nothing after the run id, so the longer stage name is refused.
    EXPECT_EQ(tokenOwner(stageName(run, random)), "") << "a stage file is no token";
  }
  EXPECT_EQ(hex16(0xabcULL), "0000000000000abc");
}

}  // namespace
}  // namespace pelna::maildir
