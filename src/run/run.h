#pragma once
// The run sequence: the system's one pass from start to end.

#include <string_view>
#include <vector>

#include "dos/text.h"
#include "platform/platform.h"
#include "run/pass_history.h"

namespace pelna {

/// The 29 characters (CP437) shown after "Por: " in the banner; the first 15 sign the report.
inline constexpr std::string_view kCreditText = "Equipo de PELNA (Linux) 2026.";
/// The month abbreviations in slots 1 to 12, from the one constant list.
void fillMonthNames(std::vector<Text>& monthNames);

/// Runs every phase in order under its trap, then records the pass in the history that
/// `history` names; returns the exit status (0 done, 1 failed, 3 unpack failed, 4 history
/// not recorded).
int runPelna(Platform& platform, const HistorySetting& history = {});

}  // namespace pelna
