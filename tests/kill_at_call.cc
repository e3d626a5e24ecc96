// Preloaded into pelna by the killed-pass tests: kills the process with SIGKILL just before
// the Nth call that changes a file whose path holds PELNA_KILL_FILE (a write, a sync, a
// truncation, an unlink), N being PELNA_KILL_AT; just after it when PELNA_KILL_AFTER is set.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<long> calls{0};

const char* watched() {
  static const char* name = std::getenv("PELNA_KILL_FILE");
  return name;
}

bool isWatchedPath(const char* path) { return watched() != nullptr && path != nullptr && std::strstr(path, watched()); }

bool isWatchedFd(int fd) {
  if (watched() == nullptr) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return std::strstr(target, watched()) != nullptr;
}

long killAt() {
  static const long at = std::getenv("PELNA_KILL_AT") ? std::atol(std::getenv("PELNA_KILL_AT")) : 0;
  return at;
}

bool killAfter() {
  static const bool after = std::getenv("PELNA_KILL_AFTER") != nullptr;
  return after;
}

// Counts a call about to be made; true when the process is to die once it is made.
bool count(bool watchedCall) {
  if (!watchedCall) return false;
  const long n = ++calls;
  if (n != killAt()) return false;
  if (!killAfter()) ::raise(SIGKILL);
  return true;
}

template <typename R>
R thenDie(bool die, R result) {
  if (die) ::raise(SIGKILL);
  return result;
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  const bool die = count(isWatchedFd(fd));
  return thenDie(die, next(fd, buf, n));
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  const bool die = count(isWatchedFd(fd));
  return thenDie(die, next(fd, buf, n, at));
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  static auto next = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  const bool die = count(isWatchedFd(fd));
  return thenDie(die, next(fd, buf, n, at));
}

int fsync(int fd) {
  static auto next = real<int (*)(int)>("fsync");
  const bool die = count(isWatchedFd(fd));
  return thenDie(die, next(fd));
}

int fdatasync(int fd) {
  static auto next = real<int (*)(int)>("fdatasync");
  const bool die = count(isWatchedFd(fd));
  return thenDie(die, next(fd));
}

int ftruncate(int fd, off_t length) {
  static auto next = real<int (*)(int, off_t)>("ftruncate");
  const bool die = count(isWatchedFd(fd));
  return thenDie(die, next(fd, length));
}

int ftruncate64(int fd, off64_t length) {
  static auto next = real<int (*)(int, off64_t)>("ftruncate64");
  const bool die = count(isWatchedFd(fd));
  return thenDie(die, next(fd, length));
}

int unlink(const char* path) {
  static auto next = real<int (*)(const char*)>("unlink");
  const bool die = count(isWatchedPath(path));
  return thenDie(die, next(path));
}
}
