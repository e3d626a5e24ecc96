#pragma once
// The run's first steps, before its phases: the command line, the settings from the
// environment, then the run lock.

#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pelna {

/// The environment's settings of a run, each nullptr when unset.
struct StartSettings {
  const char* lockWait = nullptr;     ///< PELNA_LOCK_WAIT
  const char* history = nullptr;      ///< PELNA_HISTORY
  const char* historyWait = nullptr;  ///< PELNA_HISTORY_WAIT
  const char* counts = nullptr;       ///< PELNA_COUNTS
  const char* dupeDays = nullptr;     ///< PELNA_HISTORY_DUPE_DAYS
  std::string mailDir = {};           ///< the current directory, as the history names it; "" when unknown
};

/// The whole of pelna from its command line: --help, --version and the configuration check
/// answered (a wrong line refused with 2), the settings checked (2 with a line on `err` for one that is no whole
/// number of seconds, or of days from 1 to 3660 for PELNA_HISTORY_DUPE_DAYS), the mail directory's run lock taken, then every phase run
/// (runPelna); the exit status.
int startRun(const std::vector<std::string>& args, Platform& platform, std::ostream& out, std::ostream& err,
             const StartSettings& settings);

}  // namespace pelna
