// pelna: counts the mail that has arrived and leaves a report. No questions; the only
// arguments it knows are --help and --version.

#include <iostream>

#include "platform/platform_posix.h"
#include "run/arguments.h"
#include "run/run.h"
#include "run/turn.h"

int main(int argc, char** argv) {
  if (const auto status = pelna::handleArguments({argv + 1, argv + argc}, std::cout, std::cerr)) return *status;
  pelna::PosixFileSystem files;
  pelna::PosixConsole console;
  pelna::PosixClock clock;
  pelna::PosixCommandRunner commands(console);
  if (const auto status = pelna::waitForOurTurn(console, pelna::lockWait())) return *status;
  pelna::Platform platform{files, console, clock, commands};
  return pelna::runPelna(platform);
}
