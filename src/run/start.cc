#include "run/start.h"

#include "run/arguments.h"
#include "run/run.h"
#include "run/run_lock_wait.h"

namespace pelna {

int startRun(const std::vector<std::string>& args, Platform& platform, std::ostream& out, std::ostream& err,
             const char* lockWaitSetting) {
  if (const auto status = handleArguments(args, out, err)) return *status;
  const auto wait = lockWait(lockWaitSetting);
  if (!wait) {
    err << "pelna: PELNA_LOCK_WAIT must be a whole number of seconds, not '" << lockWaitSetting << "'\n";
    return 2;
  }
  if (const auto status = waitForTheRunLock(platform.console, *wait)) return *status;
  return runPelna(platform);
}

}  // namespace pelna
