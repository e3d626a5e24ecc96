#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/system_error.h"

namespace pelna {

namespace {

// Opens the lock file, creating it when missing, never through a link that points nowhere
// (a dangling pelna.lck would create its target, wherever it points); a link to an existing
// regular file may still serve. -1 when there is none to take.
int openLockFile(const std::string& path, std::string& why) {
  for (int tries = 0; tries < 3; ++tries) {
    for (const int mode : {O_RDWR, O_RDONLY}) {
      // Without O_CREAT, an open never makes a file, through a link or not.
      const int fd = ::open(path.c_str(), mode | O_CLOEXEC);
      if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
        ::close(fd);
        why = "it is not a regular file";
        return -1;
      }
      if (errno != EACCES && errno != EPERM && errno != EROFS) break;
    }
    if (errno != ENOENT) {
      why = systemErrorText(errno);
      return -1;
    }
    // O_EXCL never follows a link: one that points nowhere is refused, not created through.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      why = systemErrorText(errno);
      return -1;
    }
    // Another pass made it meanwhile (look again), or a link that points nowhere.
  }
  why = "it is a symbolic link to nothing, which is never created";
  return -1;
}

}  // namespace

LockOutcome takeRunLock(const std::string& path, std::chrono::milliseconds wait,
                        const std::function<void()>& onWait, std::string* why, int* held) {
  std::string reason;
  const int fd = openLockFile(path, reason);
  if (fd < 0) {
    if (why != nullptr) *why = reason;
    return LockOutcome::unavailable;
  }
  // The descriptor stays open on purpose: closing it would drop the lock.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool waited = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (held != nullptr) *held = fd;
      return LockOutcome::taken;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return LockOutcome::timedOut;
    }
    if (!waited) {
      waited = true;
      onWait();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (why != nullptr) *why = systemErrorText(errno);
  ::close(fd);
  return LockOutcome::unavailable;
}

}  // namespace pelna
