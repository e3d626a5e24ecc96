/*
 * Wraps the Linux calls that make, fill, link and remove a stage file, with names taken from the
 * current directory. A file starts unnamed through openUnnamedFile and gets its name from one of
 * the two link calls, or has a name from the start through createExclusiveFile. Failures come back
 * as the call's own result or as an empty optional, and errno is left for the caller to read
 * before its next call.
 */
#include "platform/stage_files.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace pelna {

namespace {

std::optional<HandedFacts> factsOf(const struct stat& st) {
  HandedFacts f;
  f.regular = S_ISREG(st.st_mode);
  f.links = static_cast<std::uint64_t>(st.st_nlink);
  f.device = st.st_dev;
  f.size = static_cast<std::int64_t>(st.st_size);
  f.inode = static_cast<std::uint64_t>(st.st_ino);
  return f;
}

}  // namespace

std::optional<DirectoryRoom> currentDirectoryRoom() {
  struct statvfs vfs {};
  if (::statvfs(".", &vfs) != 0) return std::nullopt;
  return DirectoryRoom{vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize, vfs.f_files, vfs.f_favail};
}

int openUnnamedFile() { return ::open(".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644); }

// EISDIR is what a kernel without O_TMPFILE answers, since it sees only a directory opened for
// writing. An error such as ENOSPC or EMFILE gives false, as it says nothing of the directory's
// support.
bool refusesUnnamed(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

int createExclusiveFile(const std::string& name) {
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

long long writeSome(int fd, const char* data, std::size_t n) { return ::write(fd, data, n); }

int closeDescriptor(int fd) { return ::close(fd); }

int removeNamedFile(const std::string& name) { return ::unlink(name.c_str()); }

int linkByDescriptor(int fd, const std::string& name) {
  return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
}

int linkThroughProc(int fd, const std::string& name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  // The /proc entry is a symbolic link, so AT_SYMLINK_FOLLOW is needed to link the open file and
  // not the entry itself.
  return ::linkat(AT_FDCWD, path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
}

bool procDescriptorsSeen() {
  static const bool seen = ::access("/proc/self/fd", F_OK) == 0;
  return seen;
}

std::optional<dev_t> currentDirectoryDevice() {
  struct stat st {};
  if (::stat(".", &st) != 0) return std::nullopt;
  return st.st_dev;
}

std::optional<HandedFacts> handedFacts(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return factsOf(st);
}

std::optional<HandedFacts> handedFacts(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return std::nullopt;
  return factsOf(st);
}

int openWakeDescriptor() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void wakeDescriptor(int fd) {
  // An eventfd takes writes of eight bytes and adds them to its counter, which keeps it readable
  // until something reads it.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

}  // namespace pelna
