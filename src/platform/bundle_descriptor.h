#pragma once
// Reading a bundle open on a descriptor: the unpacker's key of it, and the reader child's
// ZIP directory and libarchive reads. The one file of the reader child's own system calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace pelna {

/// Opens the bundle `path` for reading, never through a link and never waiting on a FIFO;
/// its descriptor (close-on-exec), or -1 with errno set.
int openBundleFile(const std::string& path);

/// What the file system tells of the file open on `fd`; nothing when it cannot be asked.
std::optional<FileFacts> bundleFacts(int fd);

/// Reads up to `n` bytes of `fd` from byte `offset`, through interruptions; how many (0 at
/// the end), or -1 with errno set.
long long readBundleAt(int fd, std::uint64_t offset, char* into, std::size_t n);

/// Reads up to `n` bytes of `fd` from where it stands, through interruptions; how many (0
/// at the end), or -1 with errno set.
long long readBundle(int fd, char* into, std::size_t n);

/// Moves where `fd` stands as lseek does (`whence` SEEK_SET, SEEK_CUR or SEEK_END); where
/// it stands then, or -1 with errno set.
long long seekBundle(int fd, long long offset, int whence);

}  // namespace pelna
