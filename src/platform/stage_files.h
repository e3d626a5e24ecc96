#pragma once
// The unpacker's stage files and the descriptors it holds: opening, writing, linking and
// removing the files a packet is written into before it is placed, and what the file
// system tells of a file a reader process handed over. The one file of their system calls.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pelna {

/// What the file system of the current directory tells of its room.
struct DirectoryRoom {
  std::uint64_t fragmentBytes = 0;  ///< its allocation unit (f_frsize, else f_bsize); 0 when unknown
  std::uint64_t inodes = 0;         ///< the inodes it has in all; 0 where it does not count them
  std::uint64_t freeInodes = 0;     ///< those an ordinary user may still take
};

/// The room of the current directory's file system (statvfs); nothing when it cannot tell.
std::optional<DirectoryRoom> currentDirectoryRoom();

/// Opens an unnamed file (O_TMPFILE) in the current directory for writing, close-on-exec,
/// mode 0644; its descriptor, or -1 with errno set.
int openUnnamedFile();

/// Whether an unnamed file refused with `error` tells that the directory takes none (named
/// files from then on) rather than that this one failed.
bool refusesUnnamed(int error);

/// Makes the file `name` in the current directory for writing, never over a file or link
/// already there (O_EXCL, O_NOFOLLOW), close-on-exec, mode 0644; its descriptor, or -1
/// with errno set.
int createExclusiveFile(const std::string& name);

/// Writes up to `n` bytes to `fd` once; how many, or -1 with errno set.
long long writeSome(int fd, const char* data, std::size_t n);

/// Closes `fd`; 0, or -1 with errno set.
int closeDescriptor(int fd);

/// Deletes the file `name` in the current directory; 0, or -1 with errno set.
int removeNamedFile(const std::string& name);

/// Links the unnamed file open on `fd` under `name` in the current directory by its
/// descriptor (AT_EMPTY_PATH), never over a file there; 0, or -1 with errno set.
int linkByDescriptor(int fd, const std::string& name);

/// Links the file open on `fd` under `name` in the current directory through
/// /proc/self/fd, never over a file there; 0, or -1 with errno set.
int linkThroughProc(int fd, const std::string& name);

/// Whether this process's descriptors are seen under /proc/self/fd; asked once.
bool procDescriptorsSeen();

/// The device of the current directory's file system; nothing when it cannot be had.
std::optional<dev_t> currentDirectoryDevice();

/// What the file system tells of a file a reader process handed over.
struct HandedFacts {
  bool regular = false;    ///< a regular file
  std::uint64_t links = 0;  ///< its names on the file system (0 for an unnamed file)
  dev_t device = 0;        ///< the file system it is on
  std::int64_t size = 0;   ///< its length in bytes
  std::uint64_t inode = 0;  ///< its serial number on that file system
};

/// The facts of the file open on `fd`; nothing when they cannot be had.
std::optional<HandedFacts> handedFacts(int fd);

/// The facts of the entry `name` in the current directory, never through a link (a link
/// is not regular); nothing when they cannot be had.
std::optional<HandedFacts> handedFacts(const std::string& name);

/// Opens a wake descriptor (an eventfd, close-on-exec and non-blocking) that polls as
/// readable once woken; -1 where there is none.
int openWakeDescriptor();

/// Wakes `fd`, a wake descriptor: it polls as readable from then on.
void wakeDescriptor(int fd);

}  // namespace pelna
