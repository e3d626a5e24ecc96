/*
 * Thin wrappers over open, pread, read and lseek that leave errno as the call set it; closing the
 * descriptor is left to the caller.
 */
#include "platform/bundle_descriptor.h"

#include <fcntl.h>

#include <unistd.h>

#include <cerrno>

#include "platform/file_posix.h"

namespace pelna {

// O_NOFOLLOW refuses a link only as the last part of the path; links among its directories are
// still followed.
int openBundleFile(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }

std::optional<FileFacts> bundleFacts(int fd) { return descriptorFacts(fd); }

long long readBundleAt(int fd, std::uint64_t offset, char* into, std::size_t n) {
  ssize_t got;
  // pread does not move the position that readBundle and seekBundle work from.
  while ((got = ::pread(fd, into, n, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
  }
  return got;
}

long long readBundle(int fd, char* into, std::size_t n) {
  ssize_t got;
  while ((got = ::read(fd, into, n)) < 0 && errno == EINTR) {
  }
  return got;
}

long long seekBundle(int fd, long long offset, int whence) { return ::lseek(fd, static_cast<off_t>(offset), whence); }

}  // namespace pelna
