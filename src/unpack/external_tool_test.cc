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
  const std::string lsar =
      "{\n  \"lsarFormatName\": \"Zoo\",\n  \"lsarContents\": [\n    {\n      \"XADFileName\": \"good.pkt\",\n    },\n"
      "    {\n      \"XADFileName\": \"..\\\\..\\\\..\\/bs.pkt\",\n    }\n  ]\n}\n";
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

TEST(ExternalTool, EachFormatHasOneRowOfItsToolsAndArguments) {
  using V = std::vector<std::string>;
  const struct {
    Format format;
    const char* program;
    const char* lister;
    const char* package;
    V list, extract;
    bool listsFirst;
    int alsoUnpacked;
  } rows[] = {
      {Format::arj, "arj", "arj", "arj", {"v", "-y", "C"}, {"e", "-y", "-n", "C"}, false, 1},
      {Format::arc, "nomarch", "nomarch", "nomarch", {"-l", "C"}, {"C"}, false, 0},
      {Format::zoo, "unar", "lsar", "unar", {"-j", "-nr", "C"},
       {"-q", "-D", "-nr", "-s", "-k", "skip", "-p", "", "-o", ".", "C"}, true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(formatName(row.format));
    const ToolFormat* tool = toolFormatFor(row.format);
    ASSERT_NE(tool, nullptr);
    EXPECT_STREQ(tool->program, row.program);
    EXPECT_STREQ(tool->lister, row.lister);
    EXPECT_STREQ(tool->package, row.package);
    EXPECT_STREQ(tool->listerPackage, row.package);
    EXPECT_EQ(tool->listArguments("C"), row.list);
    EXPECT_EQ(tool->extractArguments("C"), row.extract);
    EXPECT_EQ(tool->listsFirst, row.listsFirst);
    EXPECT_EQ(tool->alsoUnpacked, row.alsoUnpacked);
  }
  const ToolFormat* zoo = toolFormatFor(Format::zoo);
  EXPECT_STREQ(zoo->listingMustSay, "\"lsarFormatName\": \"Zoo\"");
  for (Format none : {Format::zip, Format::sevenZip, Format::lha, Format::rar, Format::rar5, Format::ha,
                      Format::unknown}) {
    SCOPED_TRACE(formatName(none));
    EXPECT_EQ(toolFormatFor(none), nullptr) << "read by libarchive or refused";
  }
}

}  // namespace
}  // namespace pelna::unpack
