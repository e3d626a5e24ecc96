/*
 * Turns a command line and environment settings into an exit status through a chain of early
 * returns. Each step either ends the call with a status or leaves a value for later steps. Check
 * and print requests return before any setting is parsed, so a malformed variable cannot make them
 * fail.
 */
#include "run/start.h"

#include "platform/lock_handoff.h"
#include "run/arguments.h"
#include "run/config_check.h"
#include "run/pass_history.h"
#include "run/run.h"
#include "run/run_lock_wait.h"

namespace pelna {

int startRun(const std::vector<std::string>& args, Platform& platform, std::ostream& out, std::ostream& err,
             const StartSettings& settings) {
  Request request;
  if (const auto status = handleArguments(args, out, err, request)) return *status;
  if (request.kind == Request::Kind::check) return checkConfig(platform.files, out, err);
  if (request.kind == Request::Kind::print) return printConfigValue(platform.files, request.key, out, err);
  const auto wait = lockWaitSetting(settings.lockWait);
  if (!wait) {
    err << "pelna: PELNA_LOCK_WAIT must be a whole number of seconds, not '" << settings.lockWait << "'\n";
    return 2;
  }
  HistorySetting history;
  // An unset variable leaves the default database name; the test keeps a null pointer out of the
  // assignment.
  if (settings.history != nullptr) history.database = settings.history;
  const auto busyWait = historyWait(settings.historyWait);
  if (!busyWait) {
    err << "pelna: PELNA_HISTORY_WAIT must be a whole number of seconds, not '" << settings.historyWait << "'\n";
    return 2;
  }
  history.busyWait = *busyWait;
  // Unset or empty gives 14; "3660" is accepted, while "3661" or "7d" gives no value and ends with
  // 2.
  const auto dupeDays = historyDupeDays(settings.dupeDays);
  if (!dupeDays) {
    err << "pelna: PELNA_HISTORY_DUPE_DAYS must be a whole number of days from 1 to 3660, not '"
        << settings.dupeDays << "'\n";
    return 2;
  }
  history.dupeDays = *dupeDays;
  if (!history.database.empty()) history.mailDir = settings.mailDir;
  // Comes after every settings check, so a bad value is refused without waiting for the lock.
  if (const auto status = waitForTheRunLock(platform.console, platform.commands, *wait)) return *status;
  return runPelna(platform, history, settings.counts != nullptr ? settings.counts : "");
}

}  // namespace pelna
