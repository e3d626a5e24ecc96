/*
 * Checks expand in two ways: on a real temporary directory against what glob(3) itself gives,
 * filtered by a helper with the same mail-name and set-aside rules, and on an in-memory listing
 * against rows written by hand. The first shows that reading a directory name by name yields the
 * same paths in the same order as glob. The second fixes the exact problem texts and the
 * change-time window for bundles set aside. A small table covers hasGlobPattern, which helps
 * expand choose between the two routes.
 */
#include "unpack/inbound_patterns.h"

#include <glob.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "maildir/packet_names.h"
#include "testing/memory_inbound.h"
#include "testing/test_support.h"
#include "unpack/bundle_key.h"

namespace pelna::unpack {
namespace {

// A closing bracket or braces alone do not count: "in]bound/{a,b}" is false, since only *, ? and
// an opening [ are looked for.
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

// What expand gave while it took the inbound through glob(3): its mail files, regular and
// not empty, in glob's order, and the stems of the bundles set aside.
std::vector<std::string> asGlobbed(const std::string& pattern, std::unordered_set<std::string>& setAside) {
  std::vector<std::string> paths;
  glob_t g{};
  // Any result but 0, be it no match or an unreadable directory (GLOB_ERR), leaves `paths` empty.
  // `g` starts zeroed, so globfree can take it either way.
  if (::glob(pattern.c_str(), GLOB_ERR, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) {
      const std::string path = g.gl_pathv[i];
      // Without a slash rfind gives npos, and npos + 1 wraps to 0: the whole path is then the
      // base.
      const std::string base = path.substr(path.rfind('/') + 1);
      struct stat st {};
      // lstat, so that a link is judged as a link and not as the file it points to.
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (maildir::isSetAsideName(base)) setAside.insert(bundleKeyStem(st));
      if (maildir::isMailName(base) && st.st_size > 0) paths.push_back(path);
    }
  }
  ::globfree(&g);
  return paths;
}

TEST(InboundPatterns, ADirectoryReadAsItComesListsWhatGlobListed) {
  testing::TempDir dir;
  for (const char* name : {"0000abcd.mo0", "0000ABCD.MO1", "0000abcd.Mo2", "b.pkt", "A.PKT", "_.pkt", "0000abcd.we0",
                           ".0000abcd.mo3", "0000abcd.mo4.bad", "0000ABCD.TU1.BAK", "notes.txt", "0000abcd.mo5~"}) {
    // Each file holds its own name as its content, so none of these is empty and the name alone
    // decides. "_.pkt" tests the order: byte by byte it falls between A.PKT and b.pkt.
    dir.write(std::string("inbound/") + name, name);
  }
  dir.write("inbound/00000000.su0", "");  // empty: not read
  dir.mkdir("inbound/0000abcd.th0");      // a directory of a mail name
  const struct {
    // *.*, *.mo? and * are matched name by name; the brackets, the leading dot and the plain name
    // go through glob. Paths are compared as strings, so the doubled slash must come back just as
    // glob gives it.
    std::string pattern;
  } rows[] = {
      {dir.at("inbound/*.*")},
      {dir.at("inbound//*.*")},
      {dir.at("inbound/0000abcd.??[0-9]")},  // brackets: through glob(3) itself
      {dir.at("inbound/*.mo?")},
      {dir.at("inbound/*")},
      {dir.at("inbound/.*")},
      {dir.at("inbound/0000abcd.mo0")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    std::unordered_set<std::string> wantAside, setAside;
    const std::vector<std::string> want = asGlobbed(row.pattern, wantAside);
    std::vector<Item> items;
    expand(row.pattern, items, setAside);
    std::vector<std::string> paths;
    for (const Item& item : items) {
      EXPECT_EQ(item.problem, "");
      paths.push_back(item.path);
    }
    EXPECT_EQ(paths, want);
    EXPECT_EQ(setAside, wantAside);
  }
  // Relative to the current directory, as pelna gives it.
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  std::unordered_set<std::string> wantAside, setAside;
  const std::vector<std::string> want = asGlobbed("inbound/*.*", wantAside);
  std::vector<Item> items;
  expand("inbound/*.*", items, setAside);
  // Changed back before the ASSERTs on the results: one that fails leaves the test at once, and
  // later tests would then run in the temporary directory.
  ASSERT_EQ(::chdir(before), 0);
  // Fixed counts, so that two empty lists cannot pass as equal: four bundles and three packets
  // here, and the .bad and .BAK names set aside below.
  ASSERT_EQ(want.size(), 7u);
  ASSERT_EQ(items.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(items[i].path, want[i]);
  EXPECT_EQ(setAside.size(), 2u);
}

TEST(InboundPatterns, AnInboundThatCannotBeReadSaysSo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any directory";
  testing::TempDir dir;
  dir.write("inbound/0000abcd.mo0", "x");
  // Write and search permission without read: the directory is still found to exist, but its names
  // cannot be listed.
  ASSERT_EQ(::chmod(dir.at("inbound").c_str(), 0300), 0);
  std::unordered_set<std::string> setAside;
  std::vector<Item> items;
  expand(dir.at("inbound/*.*"), items, setAside);
  ::chmod(dir.at("inbound").c_str(), 0700);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NE(items[0].problem.find("cannot be read: Permission denied"), std::string::npos) << items[0].problem;
}

TEST(InboundPatterns, TheRuleOfWhatIsReadHoldsOnAnyListing) {
  const struct {
    const char* what;
    std::string pattern;
    std::vector<std::string> want;  // each item: its path, or its problem
    std::size_t setAside;
  } rows[] = {
      {"mail files, regular and not empty, in byte order", "in/*.*",
       {"in/0000ABCD.MO1", "in/0000abcd.mo0", "in/0000abcd.we0", "in/A.PKT", "in/b.pkt"}, 1},
      {"a pattern of the last part alone", "in/*.mo?", {"in/0000abcd.mo0"}, 0},
      {"brackets go through glob", "in/0000abcd.[mw][oe]0", {"in/0000abcd.mo0", "in/0000abcd.we0"}, 0},
      {"one name", "in/0000abcd.mo0", {"in/0000abcd.mo0"}, 0},
      {"a directory that is not there", "out/*.*",
       {"pelna-unpack: out/*.*: the inbound directory out does not exist\n"}, 0},
      {"the inbound line without its slash", "in*.*", {"pelna-unpack: in*.*: in is a directory: the inbound line "
                                                       "of PELNA.CFG must end with a slash\n"}, 0},
      {"a directory that may not be read", "locked/*.*",
       {"pelna-unpack: locked/*.*: the inbound directory locked cannot be read: Permission denied\n"}, 0},
      {"nor through glob", "locked/[0-9]*",
       {"pelna-unpack: locked/[0-9]*: the inbound directory locked cannot be read: Permission denied\n"}, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryInboundListing inbound;
    // "in*.*" has no directory part, and expand checks that the parent exists before it looks for
    // the missing slash.
    inbound.putDirectory(".");
    inbound.putDirectory("in");
    inbound.putDirectory("locked");
    inbound.forbid("locked");
    // A name that would be listed if the directory could be read, so an empty result cannot hide a
    // missed error.
    inbound.putFile("locked/0000abcd.mo0", 5);
    for (const char* name : {"0000abcd.mo0", "0000ABCD.MO1", "0000abcd.we0", "b.pkt", "A.PKT", "notes.txt"}) {
      inbound.putFile(std::string("in/") + name, 5);
    }
    inbound.putFile("in/00000000.su0", 0);          // empty: not read
    inbound.putDirectory("in/0000abcd.th0");       // a directory of a mail name
    inbound.putOther("in/0000abcd.fr0");           // a link of a mail name
    inbound.putFile("in/0000abcd.mo4.bad", 5, 100);  // set aside at 100
    inbound.putFile("in/0000abcd.mo5.bad", 5, 10);   // set aside before the run's window
    inbound.putOther("in/0000abcd.mo6.bad");
    std::vector<Item> items;
    std::unordered_set<std::string> setAside;
    expand(inbound, row.pattern, items, setAside, 50);
    std::vector<std::string> got;
    for (const Item& item : items) got.push_back(item.problem.empty() ? item.path : item.problem);
    EXPECT_EQ(got, row.want);
    EXPECT_EQ(setAside.size(), row.setAside);
    // Size and identity are filled in on both routes, name by name and through glob; an item with
    // a problem carries neither.
    for (const Item& item : items) {
      if (!item.problem.empty()) continue;
      EXPECT_EQ(item.size, 5u);
      EXPECT_FALSE(item.listed.empty());
    }
  }
}

}  // namespace
}  // namespace pelna::unpack
