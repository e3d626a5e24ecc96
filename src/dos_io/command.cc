#include "dos_io/command.h"

#include "dos/failure.h"

namespace pelna {

void runCommand(CommandRunner& commands, const Text& line) {
  if (line.size() > kCommandLimit) raiseFailure(kIllegalFunctionCall, "command line longer than 124 characters");
  commands.run(line);
}

}  // namespace pelna
