/*
 * Runs tables of names through the predicates and through placedName, then checks that what may be
 * placed can also be listed. The inbound tests accept any letter case, while the tests of placed
 * names demand lower case. Counter names are checked at both ends of their range and for being
 * distinct.
 */
#include "maildir/packet_names.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "dos/dos_name.h"

namespace pelna::maildir {
namespace {

// The refused rows each break one part of the form, such as seven digits before the dot, a g among
// the hex digits, or a dash as the last character. A bare ".pkt" counts as mail here although it
// can't be placed under that name.
TEST(PacketNames, WhichInboundFilesAreMail) {
  const struct {
    const char* name;
    bool mail;
  } rows[] = {
      {"00001388.mo0", true},  {"139C00C8.TUF", true}, {"abcdef01.Su9", true}, {"2a93cf00.pkt", true},
      {"x.PkT", true},         {".pkt", true},         {"00001388.xx0", false}, {"0000138.mo0", false},
      {"0000138g.mo0", false}, {"00001388.mo", false}, {"00001388.mo0.bak", false}, {"nodelist.zip", false},
      {"00001388.mo-", false}, {"5f1e3a2b.dt", false}, {"pkt", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(isMailName(row.name), row.mail);
  }
}

// What is left after the last four characters must itself be a mail name, which is why
// nodelist.zip.bad and x.bad are refused.
TEST(PacketNames, WhichInboundFilesAreBundlesATosserSetAside) {
  const struct {
    const char* name;
    bool setAside;
  } rows[] = {
      {"00001388.mo0.bad", true}, {"00001388.MO0.BAK", true}, {"2a93cf00.pkt.bad", true}, {"00001388.mo0", false},
      {"00001388.mo0.ba0", false}, {"00001388.mo0.old", false}, {"nodelist.zip.bad", false}, {".bad", false},
      {"00001388.mo0bad", false},  {"x.bad", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(isSetAsideName(row.name), row.setAside);
  }
}

// Directories are dropped at either kind of slash, so "..\\..\\x.pkt" becomes x.pkt. An empty
// result means the packet needs a counter name, as with a nine-character base, a blank or a
// control character.
TEST(PacketNames, PlacedNameIsTheLowerCaseBaseOrNone) {
  const struct {
    const char* entry;
    const char* want;
  } rows[] = {
      {"2A93CF00.PKT", "2a93cf00.pkt"}, {"sub/deep.pkt", "deep.pkt"}, {"..\\..\\x.pkt", "x.pkt"},
      {"/abs/a_b-c.pkt", "a_b-c.pkt"},  {"-x.pkt", "-x.pkt"},         {"123456789.pkt", ""},
      {".pkt", ""},                      {"a b.pkt", ""},              {"a.b.pkt", ""},
      {"line\nbreak.pkt", ""},           {"esc\x1b.pkt", ""},          {"x.pkt/", ""},
      {"x.txt", ""},                     {"x.pkt.gz", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entry);
    EXPECT_EQ(placedName(row.entry), row.want);
  }
}

// Nothing is lowered or cut here, unlike in placedName: A.pkt and ../a.pkt are refused as they
// stand.
TEST(PacketNames, PlainPacketNamesAreThoseTheJournalMayList) {
  const struct {
    const char* name;
    bool plain;
  } rows[] = {{"p0000001.pkt", true}, {"a.pkt", true},   {"A.pkt", false},      {"a.PKT", false},
              {"../a.pkt", false},    {"a/b.pkt", false}, {"pelna.jnl", false}, {"123456789.pkt", false},
              {"", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(isPlainPacketName(row.name), row.plain);
  }
}

TEST(PacketNames, EveryPlacedNameHasAShortFormThatPelnaLists) {
  const char* names[] = {"a.pkt", "2a93cf00.pkt", "a_b-c.pkt", "-x.pkt", "p0000001.pkt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(isPlainPacketName(name));
    EXPECT_TRUE(hasShortForm(name));
    // The pattern is the one the DIR command uses; a placed name it missed would never be counted.
    EXPECT_TRUE(matchesWildcard("*.PKT", name));
  }
}

// The digits are hex, so 15 gives p000000f, and 0xfffffff is 16^7 - 1, the last number that fits.
TEST(PacketNames, CounterNames) {
  const struct {
    unsigned long n;
    const char* want;
  } rows[] = {{1, "p0000001.pkt"}, {15, "p000000f.pkt"}, {0x100000, "p0100000.pkt"}, {0xfffffff, "pfffffff.pkt"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.want);
    EXPECT_EQ(counterName(row.n), row.want);
    EXPECT_TRUE(isPlainPacketName(counterName(row.n)));
  }
  std::unordered_set<std::string> seen;
  for (unsigned long n = 1; n <= 5000; ++n) seen.insert(counterName(n));
  EXPECT_EQ(seen.size(), 5000u) << "each number its own name";
}

}  // namespace
}  // namespace pelna::maildir
