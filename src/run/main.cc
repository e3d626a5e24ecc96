// pelna: counts the mail that has arrived and leaves a report. No questions; the only
// arguments it knows are --help, --version and the configuration check.

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/platform_posix.h"
#include "run/arguments.h"
#include "run/config_check.h"
#include "run/run.h"
#include "run/turn.h"

int main(int argc, char** argv) {
  pelna::Request request;
  if (const auto status = pelna::handleArguments({argv + 1, argv + argc}, std::cout, std::cerr, request)) {
    return *status;
  }
  pelna::PosixFileSystem files;
  if (request.kind == pelna::Request::Kind::check) return pelna::checkConfig(files, std::cout, std::cerr);
  if (request.kind == pelna::Request::Kind::print) return pelna::printConfigValue(files, request.key, std::cout, std::cerr);
  pelna::PosixConsole console;
  pelna::PosixClock clock;
  pelna::PosixCommandRunner commands(console);
  const char* waitSetting = std::getenv("PELNA_LOCK_WAIT");
  const auto wait = pelna::lockWait(waitSetting);
  if (!wait) {
    std::cerr << "pelna: PELNA_LOCK_WAIT must be a whole number of seconds, not '" << waitSetting << "'\n";
    return 2;
  }
  pelna::HistorySetting history;
  if (const char* database = std::getenv("PELNA_HISTORY")) history.database = database;
  const char* historyWaitSetting = std::getenv("PELNA_HISTORY_WAIT");
  const auto busyWait = pelna::historyWait(historyWaitSetting);
  if (!busyWait) {
    std::cerr << "pelna: PELNA_HISTORY_WAIT must be a whole number of seconds, not '" << historyWaitSetting << "'\n";
    return 2;
  }
  history.busyWait = *busyWait;
  if (!history.database.empty()) {
    std::error_code unknown;
    history.mailDir = std::filesystem::current_path(unknown).string();
  }
  if (const auto status = pelna::waitForOurTurn(console, *wait)) return *status;
  pelna::Platform platform{files, console, clock, commands};
  return pelna::runPelna(platform, history);
}
