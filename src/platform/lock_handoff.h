#pragma once
// The mail directory's lock handed from program to program. pelna takes it (run_lock.h) and
// hands it down to its command interpreter, which hands it on to pelna-unpack alone;
// pelna-unpack takes it over. A descriptor held under its own number and named by
// PELNA_LOCK_FD carries it; how long a run waits for it is PELNA_LOCK_WAIT.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace pelna {

/// The environment variable that tells a program started under the lock which of its
/// descriptors holds it.
inline constexpr const char* kRunLockVariable = "PELNA_LOCK_FD";

/// The environment variable of the longest wait for the lock, in whole seconds.
inline constexpr const char* kLockWaitVariable = "PELNA_LOCK_WAIT";

/// The longest wait for the lock that `setting` (PELNA_LOCK_WAIT's value) asks for: whole
/// seconds, at most nine digits; ten minutes when unset or empty; nothing otherwise.
std::optional<std::chrono::milliseconds> lockWaitSetting(const char* setting);

/// The one rule of who may take the lock over: a program whose file name (after the last
/// '/' of `program`) is exactly pelna-unpack. Any other program, and whatever it leaves
/// running, could hold the lock past the run.
bool mayTakeHandedLock(const std::string& program);

/// The descriptor that `setting` (PELNA_LOCK_FD's value) names: one to six digits; nothing
/// when unset, empty or anything else.
std::optional<int> handedLockDescriptor(const char* setting);

/// In the holder: sets `setup` up to hand the lock on `descriptor` down to the program it
/// starts, the descriptor under its own number and `environment` (filled here: ours, with
/// PELNA_LOCK_FD naming it) as the program's environment.
void handDownLock(int descriptor, ProcessSetup& setup, std::vector<std::string>& environment);

/// In a program the lock was handed down to (the interpreter): the descriptor `setting`
/// names, made close-on-exec so that no program gets it by accident, and handed on in
/// `setup` when `program` may take it (mayTakeHandedLock); -1, nothing changed, when none
/// is open there. The caller closes it once the program has started, so that the lock
/// never outlives the holder in a program that has yet to notice its end.
int handOnLock(const char* setting, const std::string& program, ProcessSetup& setup);

/// In the program that takes the lock over: true when `setting` names a descriptor open on
/// the file at `path` that holds its lock or takes it now (the holder's own open file takes
/// it again at once; another only when no one holds it); it is then made close-on-exec,
/// never passed on to the programs this one starts.
bool inheritLock(const char* setting, const std::string& path);

}  // namespace pelna
