// pelna: counts the mail that has arrived and leaves a report. No questions; the only
// arguments it knows are --help, --version and the configuration check.

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/platform_posix.h"
#include "run/start.h"

namespace {

// The directory pelna runs in, as the history names the mail directory; "" when the
// system cannot tell.
std::string currentDirectory() {
  std::error_code unknown;
  return std::filesystem::current_path(unknown).string();
}

}  // namespace

int main(int argc, char** argv) {
  pelna::PosixFileSystem files;
  pelna::PosixConsole console;
  pelna::PosixClock clock;
  pelna::PosixCommandRunner commands(console, argc > 0 ? argv[0] : "");
  pelna::Platform platform{files, console, clock, commands};
  const pelna::StartSettings settings{std::getenv("PELNA_LOCK_WAIT"), std::getenv("PELNA_HISTORY"),
                                      std::getenv("PELNA_HISTORY_WAIT"), std::getenv("PELNA_COUNTS"),
                                      std::getenv("PELNA_HISTORY_DUPE_DAYS"), currentDirectory()};
  return pelna::startRun({argv + 1, argv + argc}, platform, std::cout, std::cerr, settings);
}
