#pragma once
// Waiting for the run lock: one run at a time in a mail directory.

#include <chrono>
#include <optional>

#include "platform/platform.h"

namespace pelna {

/// Takes the mail directory's run lock, saying on the console when it has to wait, and hands
/// it down to the commands; the exit status when the run must not go on (another run held
/// it too long, or no lock can be had).
std::optional<int> waitForTheRunLock(Console& console, CommandRunner& commands, std::chrono::milliseconds wait);

}  // namespace pelna
