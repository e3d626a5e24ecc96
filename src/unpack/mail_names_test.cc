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

TEST(MailNames, OwnerIsThePidOfAWellFormedName) {
  const struct {
    const char* name;
    std::string_view prefix;
    long pid;
  } rows[] = {
      {".pelna-unpack.123.0123456789abcdef", kStagePrefix, 123},
      {"pelna-unpack.9.ffffffffffffffff", kPrivatePrefix, 9},
      {".pelna-unpack.123.0123456789abcde", kStagePrefix, 0},
      {".pelna-unpack.123.0123456789ABCDEF", kStagePrefix, 0},
      {".pelna-unpack..0123456789abcdef", kStagePrefix, 0},
      {".pelna-unpack.12a.0123456789abcdef", kStagePrefix, 0},
      {"pelna-unpack.123.0123456789abcdef", kStagePrefix, 0},
      {"pelna-unpack.XXXXXX", kPrivatePrefix, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ownerOf(row.name, row.prefix), row.pid);
  }
}

}  // namespace
}  // namespace pelna::unpack
