/*
 * Checks that entriesNotWritten returns the listed names that have no counterpart among the
 * written files, for three listing formats. The rows expect names to be paired by their last path
 * part, one written file for one entry, and reported as the listing spells them.
 */
#include "unpack/external_tool.h"

#include <gtest/gtest.h>

namespace pelna::unpack {
namespace {

TEST(ExternalTool, EntriesTheToolListedButDidNotWriteAreNamed) {
  const std::string arj =
      "ARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software Russia.\n\nProcessing archive: x.arj\n"
      "Sequence/Pathname/Comment/Chapters\n001) a.pkt\n 11 UNIX 5 5 1.000 26-12-25 09:37:40\n002) sub/a.pkt\n"
      " 11 UNIX 3 3 1.000 26-12-25 09:37:40\n------------ ---------- ---------- -----\n     2 files\n";
  const std::string arc = "a.pkt        \t        5   2026-12-25 09:37\nreadme.txt   \t        1   2026-12-25 09:37\n";
  // Once the JSON escapes are undone the second name is ..\..\../bs.pkt, the spelling the last
  // unar row wants back.
  const std::string lsar =
      "{\n  \"lsarFormatName\": \"Zoo\",\n  \"lsarContents\": [\n    {\n      \"XADFileName\": \"good.pkt\",\n    },\n"
      "    {\n      \"XADFileName\": \"..\\\\..\\\\..\\/bs.pkt\",\n    }\n  ]\n}\n";
  // Both arj entries end in a.pkt: one written a.pkt accounts for the first alone, while b/a.pkt
  // still accounts for sub/a.pkt. The nomarch rows list the files in another order than they were
  // written.
  const struct {
    const char* name;
    Format format;
    std::string listing;
    std::vector<std::string> written, want;
  } rows[] = {
      {"arj wrote both", Format::arj, arj, {"a.pkt", "b/a.pkt"}, {}},
      {"arj skipped the second of one name", Format::arj, arj, {"a.pkt"}, {"sub/a.pkt"}},
      {"nomarch wrote both", Format::arc, arc, {"readme.txt", "a.pkt"}, {}},
      {"nomarch wrote one", Format::arc, arc, {"a.pkt"}, {"readme.txt"}},
      {"unar wrote the climbing name under its last part", Format::zoo, lsar, {"good.pkt", "bs.pkt"}, {}},
      {"unar skipped the climbing name", Format::zoo, lsar, {"good.pkt"}, {"..\\..\\../bs.pkt"}},
      {"nothing listed", Format::arj, "", {"a.pkt"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(entriesNotWritten(row.format, row.listing, row.written), row.want);
  }
}

}  // namespace
}  // namespace pelna::unpack
