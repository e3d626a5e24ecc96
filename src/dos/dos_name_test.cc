/*
 * Exercises the name rules through tables: which paths are refused and with which failure number,
 * and which names an 8.3 pattern matches. Short forms and path splitting get a few direct checks
 * at the end.
 */
#include "dos/dos_name.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace pelna {
namespace {

// A single letter before the colon gives 68, while the two letters of ab:c give 64. The row
// dir.x.y/file shows that full stops are counted in every part of a path, not just the last.
TEST(DosName, BadNames) {
  struct {
    const char* name;
    int want;  // 0: accepted
  } rows[] = {
      {"PELNA.CFG", 0},       {"netmail/13.MSG", 0},   {"../mail/./x.pkt", 0},
      {"/var/spool/ftn/13.MSG", 0}, {"net mail\\1.MSG", 0}, {"*.PKT", 0},
      {"C:\\FIDO\\1.MSG", 68}, {"a:x", 68},            {"x:y", 68},
      {"ab:c", 64},           {"1E+08.MSG", 64},       {"a,b.pkt", 64},
      {"a\"b", 64},           {"a|b", 64},             {"a[b]", 64},
      {"a.b.c", 64},          {"dir.x.y/file", 64},    {"tab\tname", 64},
      {"\x82.PKT", 64},       {"del\x7f", 64},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.want == 0) {
      EXPECT_NO_THROW(checkDosName(row.name));
    } else {
      EXPECT_FAILURE(checkDosName(row.name), row.want);
    }
  }
  // The limit is inclusive: 128 characters pass and 129 fail.
  EXPECT_NO_THROW(checkDosName(std::string(128, 'a')));
  EXPECT_FAILURE(checkDosName(std::string(129, 'a')), 64);
}

TEST(DosName, ShortFormsAndWildcards) {
  struct {
    const char* pattern;
    const char* name;
    bool want;
  } rows[] = {
      {"*.*", "foo.pkt", true},       {"*.*", "README", true},
      {"*.PKT", "foo.pkt", true},     {"*.PKT", "FOO.PKT", true},
      {"*.PKT", "foo.pk", false},     {"*.PKT", "foo.pkt.bak", false},
      {"*.PKT", "longername.pkt", false}, {"*.PKT", "ABCDEFGH.PKT", true},
      {"*.MSG", "12.msg", true},      {"*", "README", true},
      {"*", "foo.pkt", false},        {"F?O.*", "fxo.a", true},
      {"PELNA.TMP", "pelna.tmp", true}, {"*.*", ".hidden", false},
      {"*.*", "a b.pkt", false},      {"*.PKT", "a,b.pkt", false},
      {"*.*", "caf\xc3\xa9.pkt", false}, {"*.P*", "x.pk", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " " + row.name);
    EXPECT_EQ(matchesWildcard(row.pattern, row.name), row.want);
  }
  EXPECT_EQ(shortName("foo.pkt").base, "FOO");
  EXPECT_EQ(shortName("foo.pkt").extension, "PKT");
  EXPECT_EQ(splitPath("a\\b/c").size(), 3u);
  // A leading separator leaves an empty first part, which is how an absolute path can be told from
  // a relative one.
  EXPECT_EQ(splitPath("/x")[0], "");
}

}  // namespace
}  // namespace pelna
