/*
 * Turns the outcome of taking the run lock into either leave to go on or an exit status, and tells
 * the user about it on the console.
 */
#include "run/run_lock_wait.h"

#include <string>

#include "dos/cp437.h"
#include "maildir/names.h"
#include "platform/run_lock.h"
#include "run/traps.h"

namespace pelna {

namespace {

// Takes text in code page 437, where \xA2 is the letter ó. The flush puts the waiting notice on
// the screen before the wait begins.
void showLine(Console& console, const std::string& cp437) {
  console.write(cp437ToUtf8(cp437));
  console.write("\n");
  console.flush();
}

}  // namespace

std::optional<int> waitForTheRunLock(Console& console, CommandRunner& commands, std::chrono::milliseconds wait) {
  const auto onWait = [&] {
    showLine(console, "Otra ejecuci\xA2n de PELNA trabaja en este directorio; esperando a que termine...");
  };
  std::string why;
  int held = -1;
  switch (takeRunLock(maildir::kLockFile, wait, onWait, &why, &held)) {
    case LockOutcome::taken:
      commands.handDownLock(held);
      return std::nullopt;
    case LockOutcome::timedOut: {
      // The cast drops the fraction: a wait of 1500 ms is shown as 1 s.
      const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
      showLine(console, "ERROR: otra ejecuci\xA2n de PELNA sigue trabajando en este directorio tras " +
                            std::to_string(seconds) + " s de espera; no se ha hecho nada.");
      return kExitFailed;
    }
    // Leaves the switch for the lines below, which log the reason in `why`.
    case LockOutcome::unavailable:
      break;
  }
  console.logLine(std::string("pelna: ") + maildir::kLockFile + " cannot be taken: " + why);
  showLine(console, std::string("ERROR: no se puede bloquear ") + maildir::kLockFile +
                        " en este directorio; no se ha hecho nada.");
  return kExitFailed;
}

}  // namespace pelna
