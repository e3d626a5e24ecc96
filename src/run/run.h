#pragma once
// The run sequence: the system's one pass from start to end.

#include <string>
#include <string_view>
#include <vector>

#include "dos/text.h"
#include "platform/platform.h"
#include "report/report_message.h"
#include "run/pass_history.h"

namespace pelna {

/// Runs every phase in order under its trap, then records the pass in the history that
/// `history` names and writes its counts into `countsFile` (unless empty); returns the exit status (0 done, 1 failed, 3 unpack failed, 4 history
/// not recorded).
int runPelna(Platform& platform, const HistorySetting& history = {}, const std::string& countsFile = {});

}  // namespace pelna
