#include "unpack/mail_names.h"

#include <gtest/gtest.h>

namespace pelna::unpack {
namespace {

TEST(MailNames, WhichInboundFilesAreMail) {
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

TEST(MailNames, WhichInboundFilesAreBundlesATosserSetAside) {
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

TEST(MailNames, PlacedNameIsTheLowerCaseBaseOrNone) {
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

TEST(MailNames, PlainPacketNamesAreThoseTheJournalMayList) {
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

TEST(MailNames, UnprintableBytesAreShownAsQuestionMarks) {
  EXPECT_EQ(shown("a\x1b[2J\r\n\x7f\xc3\xa9z"), "a?[2J?????z");
}

TEST(MailNames, OwnerIsTheRunIdOfAWellFormedName) {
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

TEST(MailNames, LongNamesAreCutWithAMark) {
  EXPECT_EQ(shown(std::string(80, 'a')), std::string(80, 'a'));
  EXPECT_EQ(shown(std::string(81, 'a')), std::string(80, 'a') + "[...]");
  EXPECT_EQ(shown(std::string(16000, '\x1b')), std::string(80, '?') + "[...]");
  EXPECT_EQ(shownPath(std::string(200, 'a') + "\n"), std::string(200, 'a') + "?");
}

}  // namespace
}  // namespace pelna::unpack
