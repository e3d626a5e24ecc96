/*
 * Wraps one Linux descriptor as a PlatformFile and turns failed system calls into raised failures.
 * Reads carry their own offset, while writes go where the descriptor stands. Interrupted reads,
 * writes and truncations are taken up again, and partial transfers go on until the count is met or
 * the file ends.
 */
#include "platform/file_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dos/failure.h"

namespace pelna {

FileFacts factsFromStatus(const struct stat& st) {
  // The values go in by position, so their order must match that of FileFacts.
  return {S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

std::optional<FileFacts> descriptorFacts(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return factsFromStatus(st);
}

PosixFile::~PosixFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t PosixFile::readAt(std::uint64_t offset, char* into, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    // If 10 bytes are asked for at offset 100 and 4 come, the next turn asks for 6 at 104. pread
    // leaves the descriptor's position alone.
    const ssize_t r = ::pread(fd_, into + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      raiseSystemFailure(errno, "reading", kDeviceIoError);
    }
    // The end of the file: the caller gets fewer bytes than it asked for, and no failure.
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

void PosixFile::write(const char* bytes, std::size_t n) {
  std::size_t put = 0;
  while (put < n) {
    const ssize_t r = ::write(fd_, bytes + put, n - put);
    if (r < 0) {
      if (errno == EINTR) continue;
      raiseSystemFailure(errno, "writing", kDeviceIoError);
    }
    // A write that takes nothing is told as a full disk; otherwise the loop could go round
    // forever.
    if (r == 0) raiseSystemFailure(ENOSPC, "writing");
    put += static_cast<std::size_t>(r);
  }
}

std::uint64_t PosixFile::length() { return facts().size; }

FileFacts PosixFile::facts() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) raiseSystemFailure(errno, "file length", kDeviceIoError);
  return factsFromStatus(st);
}

void PosixFile::sync() {
  if (::fsync(fd_) != 0) raiseSystemFailure(errno, "syncing", kDeviceIoError);
}

void PosixFile::truncate(std::uint64_t length) {
  while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) raiseSystemFailure(errno, "truncating", kDeviceIoError);
  }
}

void PosixFile::close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Forgotten before the close, so that neither a second call nor the destructor closes a number
  // that may by then belong to another file. Linux frees the descriptor even on EINTR, hence no
  // second try.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) raiseSystemFailure(errno, "closing", kDeviceIoError);
}


std::unique_ptr<PlatformFile> openedOrRaised(int fd, const std::string& identity) {
  // errno must still be the one the open left, so nothing that may change it can come between the
  // two.
  if (fd < 0) raiseSystemFailure(errno, "opening " + identity, kPathNotFound);
  return std::make_unique<PosixFile>(fd);
}

}  // namespace pelna
