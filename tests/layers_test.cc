// scripts/check-layers on the source tree, and on small trees beside it that break a rule of
// src/layers.txt once each: the script must name that one include, folder or table.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace pelna {
namespace {

using testing::ProgramResult;
using testing::TempDir;

// PELNA_SOURCE_DIR has to be defined as a string literal when this is compiled. It is the root
// that the first test checks as it stands and that sourceFile() reads from.
const std::string kSource = PELNA_SOURCE_DIR;

// Reads the file byte for byte, its name relative to the source tree. A file that cannot be opened
// gives an empty string and no error here, so a moved file shows only in what the script says
// later.
std::string sourceFile(const std::string& name) {
  std::ifstream in(kSource + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A tree with the real script, list and docs, and a few files that keep every rule.
void layOut(const TempDir& t) {
  // Copied from the source tree at run time, so the small tree is judged by the rules as they now
  // stand. The rows below that quote the list or the docs have to follow when those two files
  // change.
  for (const char* file : {"scripts/check-layers", "src/layers.txt", "docs/development.md"}) {
    t.write(file, sourceFile(file));
  }
  t.write("src/dos/text.h", "#pragma once\n");
  t.write("src/platform/platform.h", "#pragma once\n#include \"dos/text.h\"\n");
  t.write("src/maildir/names.h", "#pragma once\n#include \"dos/text.h\"\n");
  t.write("src/dos_io/screen.h", "#pragma once\n#include \"platform/platform.h\"\n#include \"maildir/names.h\"\n");
  t.write("src/command/interpreter.cc", "#include \"platform/platform.h\"\n#include \"maildir/names.h\"\n");
  t.write("src/testing/memory_platform.h", "#pragma once\n#include \"platform/platform.h\"\n");
  t.write("src/scan/walker_test.cc", "#include \"testing/memory_platform.h\"\n#include \"dos_io/screen.h\"\n");
  t.write("fuzz/packet_fuzz.cc", "#include \"testing/memory_platform.h\"\n");
  // Neither header named here exists in the small tree, and the row "as laid out" still passes: an
  // include line is enough for the script.
  t.write("tests/pelna_test.cc", "#include \"tests/helper.h\"\n#include \"command/interpreter.h\"\n");
}

// Runs the tree's own copy of the script from the tree's root. It goes through sh, so the copy
// needs no execute permission.
ProgramResult check(const TempDir& t) { return testing::runProgram({"sh", t.at("scripts/check-layers")}, t.path()); }

TEST(Layers, TheSourceTreeKeepsTheList) {
  const ProgramResult r = testing::runProgram({"sh", kSource + "/scripts/check-layers"}, kSource);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(Layers, EachBrokenRuleIsNamed) {
  const struct {
    const char* what;
    const char* file;      // a file written into the small tree...
    const char* contents;  // ...with these bytes
    const char* want;      // the line on standard error ("" when it keeps the rules)
  } rows[] = {
      {"as laid out", "src/dos/more.h", "#pragma once\n", ""},
      {"up a rank", "src/dos/more.cc", "#include \"platform/platform.h\"\n",
       "check-layers: src/dos/more.cc includes platform/, which is not below dos/\n"},
      {"the same rank", "src/platform/more.cc", "#include \"maildir/names.h\"\n",
       "check-layers: src/platform/more.cc includes maildir/, which is not below platform/\n"},
      {"below, but not of its row's", "src/command/more.cc", "#include \"dos_io/screen.h\"\n",
       "check-layers: src/command/more.cc includes dos_io/, which is not below command/\n"},
      {"one the history's row leaves out", "src/history/more.cc", "#include \"maildir/names.h\"\n",
       "check-layers: src/history/more.cc includes maildir/, which is not below history/\n"},
      {"the testing folder outside a test", "src/scan/walker.cc", "#include \"testing/memory_platform.h\"\n",
       "check-layers: src/scan/walker.cc includes testing/, which is not below scan/\n"},
      {"the testing folder in a benchmark", "bench/walker_bench.cc", "#include \"testing/memory_platform.h\"\n",
       "check-layers: bench/walker_bench.cc includes testing/, which is not below bench/\n"},
      {"one another's", "tests/more_test.cc", "#include \"bench/packets.h\"\n",
       "check-layers: tests/more_test.cc includes bench/, which is not below tests/\n"},
      {"a folder not in the list", "src/extra/thing.cc", "",
       "check-layers: src/extra/thing.cc: folder 'extra' has no place in the layers (src/layers.txt)\n"},
  };
  // Each row gets a fresh tree, so a broken rule cannot show up in the next row. Standard error is
  // compared whole: a second complaint fails the row as surely as a missing one.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir t;
    layOut(t);
    t.write(row.file, row.contents);
    const ProgramResult r = check(t);
    EXPECT_EQ(r.err, row.want);
    // The expected status follows from the expected text: an empty want stands for 0, a complaint
    // for 1.
    EXPECT_EQ(r.status, *row.want == '\0' ? 0 : 1);
  }
}

TEST(Layers, TheDocsTableIsTheList) {
  // The first three rows make the two tables differ in a rank or a folder, the last in the words
  // about a folder's contents. Each changes one file only, since the same change in both would
  // leave them equal.
  const struct {
    const char* what;
    const char* file;  // the file changed...
    const char* from;  // ...where it says this...
    const char* to;    // ...to say this
  } rows[] = {
      {"a rank in the docs", "docs/development.md", "| 4 | `src/scan/` |", "| 5 | `src/scan/` |"},
      {"a rank in the list", "src/layers.txt", "4 | src/scan/ |", "5 | src/scan/ |"},
      {"a folder only in the list", "src/layers.txt", "| src/config/ |", "| src/config/ src/options/ |"},
      {"what a folder holds", "docs/development.md", "| PELNA.CFG |", "| the configuration |"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir t;
    layOut(t);
    std::string text = t.read(row.file);
    const auto at = text.find(row.from);
    // Stops a row whose text is no longer in the file. Without it, replace() at npos would throw
    // instead of failing with the row's name.
    ASSERT_NE(at, std::string::npos);
    t.write(row.file, text.replace(at, std::string(row.from).size(), row.to));
    const ProgramResult r = check(t);
    EXPECT_EQ(r.status, 1);
    // rfind() from position 0 tests for a prefix: the first line is fixed, and whatever the script
    // prints after it is left open.
    EXPECT_EQ(r.err.rfind("check-layers: the table of the layers in docs/development.md is not src/layers.txt's:\n", 0), 0u)
        << r.err;
  }
}

}  // namespace
}  // namespace pelna
