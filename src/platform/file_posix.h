#pragma once
// One open file on a Linux descriptor, and the facts the file system tells of one.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace pelna {

/// The facts of an entry whose status is `st`.
FileFacts factsFromStatus(const struct stat& st);

/// What the file system tells of the file open on descriptor `fd`; nothing when it cannot
/// be asked.
std::optional<FileFacts> descriptorFacts(int fd);

/// A file open on its own descriptor (closed with it), read with pread: files of this kind
/// may be read by several threads at once, each its own.
class PosixFile : public PlatformFile {
 public:
  /// Takes over `fd`.
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;
  std::size_t readAt(std::uint64_t offset, char* into, std::size_t n) override;
  void write(const char* bytes, std::size_t n) override;
  std::uint64_t length() override;
  FileFacts facts() override;
  void sync() override;
  void truncate(std::uint64_t length) override;
  void close() override;

 private:
  int fd_;
};

/// The file open on `fd`; fails with the system's error (76 where it has none) when `fd`
/// is negative, taking errno as the open's answer for `identity`.
std::unique_ptr<PlatformFile> openedOrRaised(int fd, const std::string& identity);

}  // namespace pelna
