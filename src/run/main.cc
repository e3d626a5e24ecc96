// pelna: counts the mail that has arrived and leaves a report. No arguments, no questions.

#include "common/platform_posix.h"
#include "run/run.h"

int main() {
  pelna::PosixFileSystem files;
  pelna::PosixConsole console;
  pelna::PosixClock clock;
  pelna::PosixCommandRunner commands(console);
  pelna::Platform platform{files, console, clock, commands};
  return pelna::runPelna(platform);
}
