#pragma once
// One unpacker per mail directory: pelna-unpack holds the mail directory's lock
// `pelna.lck` (pelna's own) for its whole run. Under pelna, which holds it already, it is
// the descriptor pelna handed down (named by PELNA_LOCK_FD); else a lock of its own.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace pelna::unpack {

/// How taking the lock ended.
enum class MailLock { held, timedOut, unavailable };

/// Takes the lock: the inherited descriptor named by `inherited` when it is open on this
/// directory's `pelna.lck` and holds (or now takes) its lock; else a lock of its own,
/// waiting at most `wait` and calling `onWait` once before it waits.
MailLock takeMailLock(const char* inherited, std::chrono::milliseconds wait, const std::function<void()>& onWait);

}  // namespace pelna::unpack
