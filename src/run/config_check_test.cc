/*
 * Runs the configuration check against an in-memory file system, once per row of a table and once
 * with no configuration file. Each row starts from a set-up that passes, spoils one thing and
 * expects exactly one warning, so a failing row points to a single check. The complete output is
 * compared, listing included, and so are the files before and after.
 */
#include "run/config_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "testing/memory_platform.h"

namespace pelna {
namespace {

constexpr const char* kGood = "' PELNA.CFG\r\n5020\r\n100\r\n7\r\nJane Doe\r\nnetmail/\r\ninbound/\r\nunzip -o\r\n";

// pelna --check on the in-memory platform: the same warnings as on the real one, for
// directories and files this user may not use, with no user to switch to.
TEST(ConfigCheck, OnTheInMemoryPlatform) {
  // `prepare` changes the good set-up; the row without one is the clean case.
  const struct {
    const char* name;
    std::function<void(testing::MemoryFileSystem&)> prepare;
    std::string warning;  // "" for none
  } rows[] = {
      {"a clean file", {}, ""},
      {"a missing netmail directory", [](testing::MemoryFileSystem& f) { f.directories.erase("NETMAIL"); },
       "netmail: the netmail directory \"netmail/\" does not exist"},
      {"an inbound directory this user cannot read", [](testing::MemoryFileSystem& f) { f.refusedPaths.insert("INBOUND"); },
       "inbound: this user cannot read the inbound directory inbound"},
      {"an unpack program not on PATH", [](testing::MemoryFileSystem& f) { f.programs.clear(); },
       "unpack: the program \"unzip\" is not on PATH"},
      {"a PELNA.TMP this user cannot write",
       [](testing::MemoryFileSystem& f) {
         // The old file has to exist, as the check asks about writing it only once it is found;
         // refusing the path alone would not bring out this warning.
         f.put("PELNA.TMP", "old listing");
         f.refusedPaths.insert("PELNA.TMP");
       },
       "PELNA.TMP: this user cannot write PELNA.TMP: every run ends at the listing"},
      {"pelna's directory this user cannot write", [](testing::MemoryFileSystem& f) { f.refusedPaths.insert(""); },
       "PELNA.TMP: this user cannot create or remove files in pelna's directory"},
      {"a PELNA.TMP that is a directory", [](testing::MemoryFileSystem& f) { f.directories.insert("PELNA.TMP"); },
       "PELNA.TMP: this user cannot write PELNA.TMP: every run ends at the listing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh platform for each row keeps one row's damage out of the next.
    testing::FakePlatform fake;
    fake.files.put("PELNA.CFG", kGood);
    // The directories are entered in capitals while the configuration spells them in lower case,
    // so the clean row also depends on names matching regardless of case.
    fake.files.directories.insert("NETMAIL");
    fake.files.directories.insert("INBOUND");
    fake.files.programs.insert("unzip");
    // Calling an empty std::function throws, so the clean row must skip this.
    if (row.prepare) row.prepare(fake.files);
    // Taken after `prepare`, so a difference later can come only from the check.
    const auto before = fake.files.files;
    std::ostringstream out, err;
    const int status = checkConfig(fake.files, out, err);
    EXPECT_EQ(status, row.warning.empty() ? kCheckClean : kCheckWarned) << out.str();
    EXPECT_EQ(err.str(), "");
    const std::string listing =
        "PELNA.CFG, as pelna takes it:\n"
        "  net     line 2: \"5020\" CR LF\n"
        "  node    line 3: \"100\" CR LF\n"
        "  point   line 4: \"7\" CR LF\n"
        "  user    line 5: \"Jane Doe\" CR LF\n"
        "  netmail line 6: \"netmail/\" CR LF\n"
        "  inbound line 7: \"inbound/\" CR LF\n"
        "  unpack  line 8: \"unzip -o\" CR LF\n";
    // Equality on the whole text also catches a second, unexpected warning.
    EXPECT_EQ(out.str(), listing + (row.warning.empty() ? "no mistakes found\n" : "warning: " + row.warning + "\n"));
    EXPECT_EQ(fake.files.files, before) << "the check changes nothing";
  }
  // Without PELNA.CFG: said on standard error, with its own status.
  testing::FakePlatform fake;
  std::ostringstream out, err;
  EXPECT_EQ(checkConfig(fake.files, out, err), kCheckUnreadable);
  EXPECT_EQ(out.str(), "");
  // rfind from position 0 tests for a prefix, leaving the cause that follows free to vary.
  EXPECT_EQ(err.str().rfind("pelna: PELNA.CFG cannot be read: ", 0), 0u) << err.str();
}

}  // namespace
}  // namespace pelna
