#pragma once
// The run's first steps, before its phases: the command line, then the run lock.

#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pelna {

/// The whole of pelna from its command line: --help and --version answered (anything else
/// refused with 2), `lockWaitSetting` (PELNA_LOCK_WAIT, nullptr when unset) checked, the
/// mail directory's run lock taken, then every phase run (runPelna); the exit status.
int startRun(const std::vector<std::string>& args, Platform& platform, std::ostream& out, std::ostream& err,
             const char* lockWaitSetting);

}  // namespace pelna
