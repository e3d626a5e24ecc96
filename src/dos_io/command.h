#pragma once
// The command service: one line handed to the command interpreter and waited for.

#include "platform/platform.h"
#include "dos/text.h"

namespace pelna {

/// Longest command line the interpreter accepts.
inline constexpr std::size_t kCommandLimit = 124;

/// Runs `line` and waits; the interpreter's exit status. Fails with 5 for a line over 124
/// characters (nothing is started) or an interpreter that cannot start, 7 when memory is
/// short.
int runCommand(CommandRunner& commands, const Text& line);

}  // namespace pelna
