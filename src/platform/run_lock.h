#pragma once
// One run at a time in a mail directory: an advisory lock held from start to end.

#include <chrono>
#include <functional>
#include <string>

namespace pelna {

/// How taking the run lock ended.
enum class LockOutcome {
  taken,        ///< held now, until the process ends
  timedOut,     ///< another process held it for the whole wait
  unavailable,  ///< the lock file could not be opened or locked
};

/// Takes an exclusive flock on `path` (created when missing, never through a link, never
/// removed), waiting at most `wait`; `onWait` is called once, before waiting, when another
/// process holds it. When unavailable, `why` (if given) says what was in the way.
/// When taken, `held` (if given) receives the descriptor that holds it (close-on-exec).
/// The lock dies with the process, so a run that was killed never blocks the next one; it
/// is passed on only where the descriptor is handed down on purpose (lock_handoff.h).
LockOutcome takeRunLock(const std::string& path, std::chrono::milliseconds wait,
                        const std::function<void()>& onWait, std::string* why = nullptr, int* held = nullptr);

}  // namespace pelna
