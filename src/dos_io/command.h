#pragma once
// The command service: one line handed to the command interpreter, waited for, never judged.

#include "platform/platform.h"
#include "dos/text.h"

namespace pelna {

/// Longest command line the interpreter accepts.
inline constexpr std::size_t kCommandLimit = 124;

/// Runs `line` and waits; fails with 5 for a line over 124 characters (nothing is started)
/// or an interpreter that cannot start, 7 when memory is short. The outcome is not examined.
void runCommand(CommandRunner& commands, const Text& line);

}  // namespace pelna
