// Preloaded into pelna by the killed-pass tests: kills the process with SIGKILL just before
// the Nth call that changes a file whose path holds PELNA_KILL_FILE (a write, a sync, a
// truncation, an unlink, a rename or a link), N being PELNA_KILL_AT; just after it when
// PELNA_KILL_AFTER is set. PELNA_KILL_FILE may hold several parts, split by '|'. With
// PELNA_KILL_PROGRAM set, only the program of that name counts (its children run as ever).

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Counts matching calls for the whole process. Each wrapper below tests its descriptor or path,
// passes the answer to count(), makes the real call and hands the result to thenDie(). A program
// started by exec begins again from zero.
std::atomic<long> calls{0};

// Null when PELNA_KILL_FILE is unset, and then no call counts. The environment is read once, so
// later changes to it have no effect.
const char* watched() {
  static const char* name = std::getenv("PELNA_KILL_FILE");
  return name;
}

// True when `path` holds one of the watched parts.
bool holdsWatched(const char* path) {
  if (path == nullptr) return false;
  const char* part = watched();
  // With "netmail/|pelna.j" the first pass tests 8 characters and steps 9, over the bar; the
  // second tests 7 and stops at the terminator.
  while (*part != '\0') {
    const char* end = std::strchr(part, '|');
    const std::size_t n = end == nullptr ? std::strlen(part) : static_cast<std::size_t>(end - part);
    // An empty part is skipped because an empty string is found in every path.
    if (n > 0 && std::string_view(path).find(std::string_view(part, n)) != std::string_view::npos) return true;
    part += n + (end == nullptr ? 0 : 1);
  }
  return false;
}

bool isCountedProgram() {
  static const bool counted = [] {
    const char* only = std::getenv("PELNA_KILL_PROGRAM");
    return only == nullptr || std::strcmp(only, program_invocation_short_name) == 0;
  }();
  return counted;
}

// The null check has to come first, since holdsWatched() dereferences watched(). The path is
// matched as the caller spelled it, relative or not.
bool isWatchedPath(const char* path) { return watched() != nullptr && isCountedProgram() && holdsWatched(path); }

// A descriptor carries no name, so its path is read back from the link under /proc/self/fd. When
// that fails, the call goes uncounted.
bool isWatchedFd(int fd) {
  if (watched() == nullptr || !isCountedProgram()) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  // readlink() does not terminate what it writes; the buffer size passed to it keeps one byte free
  // for this.
  target[n] = '\0';
  return holdsWatched(target);
}

// Without PELNA_KILL_AT this is 0, which the counter never equals on its way up from 1, so nothing
// is killed.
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
  // The atomic increment gives each thread its own number, so one call alone matches N.
  const long n = ++calls;
  if (n != killAt()) return false;
  // SIGKILL cannot be caught, so the real call is never reached and no buffer is flushed.
  if (!killAfter()) ::raise(SIGKILL);
  return true;
}

// The real call is an argument here, so it has finished before this body can raise the signal.
template <typename R>
R thenDie(bool die, R result) {
  if (die) ::raise(SIGKILL);
  return result;
}

// RTLD_NEXT looks past this library to the next definition; a plain lookup could find the wrapper
// itself and recurse.
template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  // Counting must come before next(), or a kill meant to precede the write would follow it.
  const bool die = count(isWatchedFd(fd));
  return thenDie(die, next(fd, buf, n));
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  const bool die = count(isWatchedFd(fd));
  return thenDie(die, next(fd, buf, n, at));
}

// The 64-bit names are separate symbols, so a program bound to them would bypass the plain
// wrappers.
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

int rename(const char* from, const char* to) {
  static auto next = real<int (*)(const char*, const char*)>("rename");
  // Either name is enough, and a rename matching on both still counts as one call.
  const bool die = count(isWatchedPath(from) || isWatchedPath(to));
  return thenDie(die, next(from, to));
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  // Only the path strings are compared; the directory descriptors play no part in the match.
  const bool die = count(isWatchedPath(from) || isWatchedPath(to));
  return thenDie(die, next(fromDir, from, toDir, to));
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  static auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  const bool die = count(isWatchedPath(from) || isWatchedPath(to));
  return thenDie(die, next(fromDir, from, toDir, to, flags));
}

int link(const char* from, const char* to) {
  static auto next = real<int (*)(const char*, const char*)>("link");
  const bool die = count(isWatchedPath(from) || isWatchedPath(to));
  return thenDie(die, next(from, to));
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  static auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  const bool die = count(isWatchedPath(from) || isWatchedPath(to));
  return thenDie(die, next(fromDir, from, toDir, to, flags));
}
}
