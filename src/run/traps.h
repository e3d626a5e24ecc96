#pragma once
// The five traps, the failure report and the ending of a run.

#include <type_traits>

#include "dos/failure.h"
#include "run/state.h"

namespace pelna {

/// Exit status of the two normal endings.
inline constexpr int kExitDone = 0;
/// Exit status of every ending through a trap or the failure report.
inline constexpr int kExitFailed = 1;
/// Exit status of a normal ending that left some mail uncounted: an unpack command that did
/// not end with 0, a packet set aside, packets past the list's end.
inline constexpr int kExitSomeMailUncounted = 3;
/// Exit status of an ending whose report was written but whose pass the history could not
/// record; any other status but 0 weighs more.
inline constexpr int kExitHistoryNotRecorded = 4;

/// The status that tells more of two: a trap (1) over mail left uncounted (3), over an
/// unrecorded history (4), over a clean ending (0).
int worseExitStatus(int a, int b);

/// Makes `trap` the one that handles the next failure.
inline void armTrap(RunState& run, Trap trap) { run.errorTrap = trap; }

/// Runs `phase` with `trap` armed, then arms generalTrap again; a failure leaves `trap`
/// armed for handleFailure. Gives what the phase gives.
template <typename Phase>
auto underTrap(RunState& run, Trap trap, Phase&& phase) {
  armTrap(run, trap);
  if constexpr (std::is_void_v<decltype(phase())>) {
    phase();
    armTrap(run, Trap::generalTrap);
  } else {
    auto result = phase();
    armTrap(run, Trap::generalTrap);
    return result;
  }
}

/// Hands a failure to the armed trap (or to the failure report when none is armed or a trap
/// is already running), then ends the run; returns the exit status.
int handleFailure(RunState& run, const Failure& failure);

/// Ends the run: closes the open file (a failure there is handled as any other) and returns
/// `status`.
int endRun(RunState& run, int status);

/// The screen line of configTrap, in CP437.
inline constexpr const char* kConfigTrapText =
    "ERROR leyendo archivo de configuraci\xA2n: PELNA.CFG";

}  // namespace pelna
