/*
 * Tries the handed-down descriptor first and takes a lock of its own only when that fails; a wait
 * that ran out stays distinct from a lock that cannot be had.
 */
#include "unpack/mail_lock.h"

#include "maildir/names.h"
#include "platform/lock_handoff.h"
#include "platform/run_lock.h"

namespace pelna::unpack {

MailLock takeMailLock(const char* inherited, std::chrono::milliseconds wait, const std::function<void()>& onWait) {
  if (inheritLock(inherited, maildir::kLockFile)) return MailLock::held;
  switch (takeRunLock(maildir::kLockFile, wait, onWait)) {
    case LockOutcome::taken: return MailLock::held;
    case LockOutcome::timedOut: return MailLock::timedOut;
    case LockOutcome::unavailable: break;
  }
  return MailLock::unavailable;
}

}  // namespace pelna::unpack
