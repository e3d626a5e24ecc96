/*
 * Checks which texts count as glob patterns: a star, a question mark or an opening bracket is
 * enough, while a closing bracket alone, braces and the empty text are plain.
 */
#include "unpack/inbound_patterns.h"

#include <gtest/gtest.h>

namespace pelna::unpack {
namespace {

TEST(InboundPatterns, GlobPatternsAreTheirStarsQuestionMarksAndBrackets) {
  const struct {
    const char* text;
    bool want;
  } rows[] = {
      {"/var/spool/ftn/inbound/*.*", true},
      {"inbound/0000FFFE.SU?", true},
      {"inbound/[0-9]*.pkt", true},
      {"/var/spool/ftn/inbound", false},
      {"inbound/0000FFFE.SU0", false},
      {"", false},
      {"in]bound/{a,b}", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(hasGlobPattern(row.text), row.want);
  }
}

}  // namespace
}  // namespace pelna::unpack
