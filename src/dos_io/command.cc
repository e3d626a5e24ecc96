/*
 * Refuses an overlong command line before the runner sees it; otherwise returns the runner's
 * result.
 */
#include "dos_io/command.h"

#include "dos/failure.h"

namespace pelna {

int runCommand(CommandRunner& commands, const Text& line) {
  if (line.size() > kCommandLimit) raiseFailure(kIllegalFunctionCall, "command line longer than 124 characters");
  return commands.run(line);
}

}  // namespace pelna
