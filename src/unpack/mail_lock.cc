#include "unpack/mail_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "maildir/names.h"
#include "platform/run_lock.h"

namespace pelna::unpack {

namespace {

// The descriptor `text` names, when it is open on `pelna.lck` here and holds its lock.
bool holdsInherited(const char* text) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 6 || std::strspn(text, "0123456789") != std::strlen(text)) {
    return false;
  }
  const int fd = std::atoi(text);
  struct stat held {}, here {};
  if (::fstat(fd, &held) != 0 || ::stat(maildir::kLockFile, &here) != 0 || held.st_dev != here.st_dev ||
      held.st_ino != here.st_ino) {
    return false;
  }
  // The holder's own open file description takes its lock again at once; any other only
  // when no one holds it, and then it is ours.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // never passed on to the archivers
  return true;
}

}  // namespace

MailLock takeMailLock(const char* inherited, std::chrono::milliseconds wait, const std::function<void()>& onWait) {
  if (holdsInherited(inherited)) return MailLock::held;
  switch (takeRunLock(maildir::kLockFile, wait, onWait)) {
    case LockOutcome::taken: return MailLock::held;
    case LockOutcome::timedOut: return MailLock::timedOut;
    case LockOutcome::unavailable: break;
  }
  return MailLock::unavailable;
}

std::optional<std::chrono::milliseconds> mailLockWait(const char* setting) {
  if (setting == nullptr || *setting == '\0') return std::chrono::minutes(10);
  if (std::strspn(setting, "0123456789") != std::strlen(setting) || std::strlen(setting) > 9) return std::nullopt;
  return std::chrono::seconds(std::strtol(setting, nullptr, 10));
}

}  // namespace pelna::unpack
