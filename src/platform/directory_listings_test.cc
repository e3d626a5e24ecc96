// The listings of directories where names are looked up ignoring case, over the real Linux
// layer: one whose directory has not changed for some seconds answers for a name it does not
// hold without reading the directory again, and it must never answer so for a name made
// since, nor after one of the run's commands changed the directory.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "dos/text_functions.h"
#include "platform/platform_posix.h"
#include "testing/test_support.h"

namespace pelna {
namespace {

using pelna::testing::TempDir;

// Waits until the directories' last changes are older than a listing trusts them to be.
void letSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(4500)); }

// The first spelling in the directory's order of the names that fold to `folded`.
std::string firstSpelling(const std::string& dir, const std::string& folded) {
  DIR* d = ::opendir(dir.c_str());
  std::string first;
  while (const dirent* e = ::readdir(d)) {
    if (upperCase(e->d_name) == folded) {
      first = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return first;
}

std::string spellingFound(const std::string& name) {
  const auto found = findEntry(name);
  return found ? found->substr(found->rfind('/') + 1) : "(none)";
}

TEST(DirectoryListings, ASettledListingAnswersForNamesMadeSince) {
  TempDir lookups, commands;
  lookups.write("mail/a.pkt", "1");
  commands.write("mail/Foo.pkt", "2");
  commands.write("make.sh",
                 "#!/bin/sh\nfor n in fOO Foo.pKT FOO.pkt foo.PKT fOo.Pkt FoO.pKt foO.PKT; do : > \"mail/$n\"; done\n"
                 ": > mail/e.pkt\n");
  commands.write("nothing.sh", "#!/bin/sh\nexit 0\n");
  ::chmod(commands.at("make.sh").c_str(), 0755);
  ::chmod(commands.at("nothing.sh").c_str(), 0755);
  letSettle();
  PosixFileSystem files;
  {
    testing::CurrentDirectory here(lookups.path());
    const struct {
      const char* step;
      const char* make;  // a file made before the lookup, or nullptr
      const char* lookUp;
      const char* want;
    } steps[] = {
        {"the first lookup reads the listing", nullptr, "MAIL/A.PKT", "a.pkt"},
        {"a name it does not hold, the directory as it was", nullptr, "MAIL/D.PKT", "(none)"},
        {"that name made since", "mail/d.PKT", "MAIL/D.PKT", "d.PKT"},
        {"another one made since", "mail/C.Pkt", "mail/c.pkt", "C.Pkt"},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.step);
      if (step.make != nullptr) lookups.write(step.make, "x");
      EXPECT_EQ(spellingFound(step.lookUp), step.want);
      EXPECT_EQ(files.exists(step.lookUp), std::string(step.want) != "(none)");
    }
  }
  {
    testing::CurrentDirectory here(commands.path());
    PosixConsole console;
    PosixCommandRunner runner(console);
    EXPECT_EQ(spellingFound("MAIL/FOO.PKT"), "Foo.pkt");
    EXPECT_EQ(spellingFound("MAIL/E.PKT"), "(none)");
    ::setenv("COMSPEC", commands.at("nothing.sh").c_str(), 1);
    runner.run("DIR");
    EXPECT_EQ(spellingFound("MAIL/FOO.PKT"), "Foo.pkt") << "a command that changes nothing";
    EXPECT_EQ(spellingFound("MAIL/E.PKT"), "(none)");
    ::setenv("COMSPEC", commands.at("make.sh").c_str(), 1);
    runner.run("DIR");
    ::unsetenv("COMSPEC");
    // A name the listing held first: a lookup of a missing one would read the directory anew.
    EXPECT_EQ(spellingFound("MAIL/FOO.PKT"), firstSpelling(commands.at("mail"), "FOO.PKT"))
        << "the first spelling in the directory's order once the command made others";
    EXPECT_EQ(spellingFound("MAIL/E.PKT"), "e.pkt") << "a file the command made";
  }
}

}  // namespace
}  // namespace pelna
