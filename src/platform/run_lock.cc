/*
 * Takes a flock by polling and keeps the winning descriptor in a process-wide atomic, where
 * runLockDescriptor reads it.
 */
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace pelna {

namespace {
std::atomic<int> heldDescriptor{-1};
}  // namespace

int runLockDescriptor() { return heldDescriptor.load(); }

LockOutcome takeRunLock(const std::string& path, std::chrono::milliseconds wait,
                        const std::function<void()>& onWait) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // flock needs no write access, so a file that can only be read still serves.
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LockOutcome::unavailable;
  // The descriptor stays open on purpose: closing it would drop the lock.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool waited = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      heldDescriptor = fd;
      return LockOutcome::taken;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    // Tested after the attempt, so a wait of zero still tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return LockOutcome::timedOut;
    }
    if (!waited) {
      waited = true;
      onWait();
    }
    // The last sleep may overrun the deadline by about 50 ms, and one more attempt follows it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(fd);
  return LockOutcome::unavailable;
}

}  // namespace pelna
