/*
 * Checks how ARJ, ARC and ZOO bundles are read through outside programs, without running any. The
 * tests go from the parts to the whole: comparing a listing with the files written, then the table
 * of programs and arguments, then a whole reading through an Extraction. In that last test the
 * fake runner and the reading share one in-memory file store, so what a fake tool puts there is
 * what the reading finds. Refusals arrive as exceptions and are compared word for word.
 */
#include "unpack/external_tool.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/fake_tools.h"
#include "unpack/schedule.h"

namespace pelna::unpack {
namespace {

TEST(ExternalTool, EntriesTheToolListedButDidNotWriteAreNamed) {
  const std::string arj =
      "ARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software Russia.\n\nProcessing archive: x.arj\n"
      "Sequence/Pathname/Comment/Chapters\n001) a.pkt\n 11 UNIX 5 5 1.000 26-12-25 09:37:40\n002) sub/a.pkt\n"
      " 11 UNIX 3 3 1.000 26-12-25 09:37:40\n------------ ---------- ---------- -----\n     2 files\n";
  const std::string arc = "a.pkt        \t        5   2026-12-25 09:37\nreadme.txt   \t        1   2026-12-25 09:37\n";
  // Escaped twice, for C++ and for JSON: the second name decodes to ..\..\../bs.pkt. Its last part
  // is bs.pkt, the file that counts as written for it, while the report gives the whole decoded
  // name.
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
    // C stands for the bundle's path. It comes last in each argument list, and the reading test
    // below relies on that when it takes the path off the end.
    V list, extract;
    // True for ZOO alone: its listing has to name the format before the extractor is started.
    bool listsFirst;
    // An exit status accepted besides 0: the 1 of arj is the warning that the reading test lets
    // pass.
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
    // Ends the test on a null row, since the lines below dereference it.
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
  // No null check is needed: the loop above has already asserted that ZOO has a row.
  EXPECT_STREQ(zoo->listingMustSay, "\"lsarFormatName\": \"Zoo\"");
  for (Format none : {Format::zip, Format::sevenZip, Format::lha, Format::rar, Format::rar5, Format::ha,
                      Format::unknown}) {
    SCOPED_TRACE(formatName(none));
    EXPECT_EQ(toolFormatFor(none), nullptr) << "read by libarchive or refused";
  }
}

// A fake tool that writes `log` as its output, `entries` (path below where it runs, bytes)
// and gives `status`.
FakeTool writes(std::vector<std::pair<std::string, std::string>> entries, std::string log, int status) {
  // The strings are moved into the closure, so the tool stays usable after this function returns.
  // It ignores its arguments: a program used for both listing and extracting gives the same log
  // and status each time.
  return [entries = std::move(entries), log = std::move(log), status](const ToolStart& how, FakeToolFiles& files) {
    for (const auto& [path, bytes] : entries) files.put(how.directory + "/" + path, bytes);
    files.put(how.output, log);
    return status;
  };
}

TEST(ExternalTool, AReadingFollowsItsRowAndSaysWhyItFailed) {
  const std::string arjListing = "Processing archive\n001) readme.txt\n     1 files\n";
  // Contains the exact text the ZOO row demands. Its contents are empty, so no entry can be
  // reported as not written.
  const std::string zooListing = "{\n  \"lsarFormatName\": \"Zoo\",\n  \"lsarContents\": []\n}\n";
  const struct {
    const char* what;
    Format format;
    // Keyed by program name; a name left out is a program that is not installed. Both ZOO programs
    // are looked up before either starts, so those rows expect no starts at all.
    std::map<std::string, FakeTool> tools;
    int startError;
    // Compared exactly, spaces included: the failing nomarch log gives "bad header ", its last
    // line that is not blank, without the leading spaces but with the trailing one.
    std::string want;                       // the refusal, or "" for none
    // In order of starting. A start that fails is recorded too, so the EMFILE row still expects
    // one argv.
    std::vector<std::vector<std::string>> started;  // each argv without its copy's path
  } rows[] = {
      {"arj's exit status 1 is a warning",
       Format::arj,
       {{"arj", [&](const ToolStart& how, FakeToolFiles& files) {
          // One fake serves both runs, so the first argument tells listing from extracting.
          const bool listing = how.argv[1] == "v";
          if (!listing) files.put(how.directory + "/readme.txt", "x");
          files.put(how.output, listing ? arjListing : "");
          return listing ? 0 : 1;
        }}},
       0,
       "",
       {{"/usr/bin/arj", "v", "-y"}, {"/usr/bin/arj", "e", "-y", "-n"}}},
      {"a listed entry that the tool did not write",
       Format::arj,
       {{"arj", writes({}, arjListing, 0)}},
       0,
       "arj did not write its entry readme.txt",
       {{"/usr/bin/arj", "v", "-y"}, {"/usr/bin/arj", "e", "-y", "-n"}}},
      {"a tool that fails, in its last words",
       Format::arc,
       {{"nomarch", writes({}, "nomarch: reading\n  bad header \n\n", 2)}},
       0,
       "nomarch could not unpack this ARC archive (exit status 2): bad header ",
       {{"/usr/bin/nomarch", "-l"}, {"/usr/bin/nomarch"}}},
      {"a tool out of memory",
       Format::arc,
       {{"nomarch", writes({}, "out of memory", 1)}},
       0,
       "it needs more memory than the 384 MiB nomarch may take (PELNA_UNPACK_MEMORY_MB): out of memory",
       {{"/usr/bin/nomarch", "-l"}, {"/usr/bin/nomarch"}}},
      {"a tool that its CPU limit ended",
       Format::arj,
       {{"arj", writes({}, "", 128 + SIGXCPU)}},
       0,
       "arj needs more than the 30 s of CPU time a bundle may take (PELNA_UNPACK_CPU_SECONDS)",
       {{"/usr/bin/arj", "v", "-y"}, {"/usr/bin/arj", "e", "-y", "-n"}}},
      {"what lsar does not read as ZOO is not unpacked",
       Format::zoo,
       {{"unar", writes({}, "", 0)}, {"lsar", writes({}, "{\"lsarFormatName\": \"LZH\"}", 0)}},
       0,
       "unar does not read it as a ZOO archive",
       {{"/usr/bin/lsar", "-j", "-nr"}}},
      {"unar after lsar",
       Format::zoo,
       {{"unar", writes({{"notes.txt", "x"}}, "", 0)}, {"lsar", writes({}, zooListing, 0)}},
       0,
       "",
       {{"/usr/bin/lsar", "-j", "-nr"}, {"/usr/bin/unar", "-q", "-D", "-nr", "-s", "-k", "skip", "-p", "", "-o", "."}}},
      {"a tool that is not installed", Format::zoo, {}, 0, "unar is not installed (Debian package unar)", {}},
      {"nor its lister", Format::zoo, {{"unar", writes({}, "", 0)}}, 0, "lsar is not installed (Debian package unar)", {}},
      {"a tool that cannot start",
       Format::arj,
       {{"arj", writes({}, "", 0)}},
       EMFILE,
       "cannot start arj: too many open files (the run holds all the descriptors it may, RLIMIT_NOFILE)",
       {{"/usr/bin/arj", "v", "-y"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FakeToolFiles files;
    files.makeDirectory("/tmp");
    FakeToolRunner runner(files);
    for (const auto& [name, tool] : row.tools) runner.install(name, tool);
    runner.failStarts(row.startError);
    RunSettings settings;
    settings.tmpdir = "/tmp";
    settings.runId = "0123456789abcdef";
    Schedule schedule(1, 64, 1 << 20);
    ByteBuffer buffer;
    std::string refused;
    {
      // Lives in an inner block so that its destructor discards any stage files before the checks;
      // it holds references to the schedule, settings and buffer declared outside.
      Extraction x(schedule, 0, "in/0000abcd.mo0", settings, buffer);
      try {
        // Only Refused is caught: a GivenUp or Sliced would escape and fail the test.
        readWithTool(ToolPlatform{runner, files, files}, -1, row.format, x);
      } catch (const Refused& r) {
        refused = r.reason;
      }
    }
    EXPECT_EQ(refused, row.want);
    std::vector<std::vector<std::string>> started = runner.started();
    for (auto& argv : started) {
      ASSERT_FALSE(argv.empty());
      // Searching backwards from position 0 makes this a test for a prefix. What follows the run
      // id is not fixed, so the path is removed before the argv lists are compared.
      EXPECT_EQ(argv.back().rfind("/tmp/pelna-unpack.0123456789abcdef.", 0), 0u) << argv.back();
      EXPECT_NE(argv.back().find("/bundle."), std::string::npos) << "the copy, named for its format";
      argv.pop_back();
    }
    EXPECT_EQ(started, row.started);
    // Holds for refused readings as well as successful ones: only the directory made at the start
    // of the row may remain.
    EXPECT_EQ(files.paths(), std::vector<std::string>{"/tmp"}) << "the private directory goes with all it holds";
  }
}

}  // namespace
}  // namespace pelna::unpack
