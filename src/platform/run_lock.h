#pragma once
// One run at a time in a mail directory: an advisory lock held from start to end.

#include <chrono>
#include <functional>
#include <optional>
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
/// The lock dies with the process, so a run that was killed never blocks the next one; it
/// is passed on only where runLockDescriptor is handed to a program on purpose.
LockOutcome takeRunLock(const std::string& path, std::chrono::milliseconds wait,
                        const std::function<void()>& onWait, std::string* why = nullptr);

/// The longest a run waits for the one before it: `setting` (PELNA_LOCK_WAIT) seconds, or
/// ten minutes when it is unset or empty; nothing when it is not a whole number of seconds.
std::optional<std::chrono::milliseconds> runLockWait(const char* setting);

/// The descriptor of the lock this process took last with takeRunLock, or -1.
int runLockDescriptor();

/// The environment variable that tells a program started under the lock which of its
/// descriptors holds it (the unpack command takes the mail directory's lock through it).
inline constexpr const char* kRunLockVariable = "PELNA_LOCK_FD";

}  // namespace pelna
