#pragma once
// Entries that a run locks to say they are its own (a token, a private directory), and the
// calls by path that the removal of a killed run's leftovers makes. A lock dies with the
// process that holds it. The real ones are in entry_locks_posix.h.

#include <memory>
#include <string>
#include <vector>

namespace pelna {

/// An exclusive lock on one entry, held until it is destroyed.
class EntryLock {
 public:
  virtual ~EntryLock() = default;
  /// True when the locked entry is a regular file.
  virtual bool isRegularFile() = 0;
};

/// What an entry is, looked at without following a link.
enum class PathKind {
  none,            ///< nothing of that name
  regularFile,     ///< a regular file
  ownDirectory,    ///< a directory that belongs to this process's user
  otherDirectory,  ///< a directory of another user
  other,           ///< a link, a FIFO, a device, a socket
};

/// Locks on entries, and the calls by path around them; a path is never followed through a
/// link. Every call but lock is quiet about what it cannot do.
class EntryLocks {
 public:
  virtual ~EntryLocks() = default;
  /// Opens `path` (a file or a directory) and locks it without waiting; nullptr with the
  /// system's error number in `error` when it cannot be opened, and EBUSY when someone holds
  /// it or once locked it is not the entry that `path` names any more.
  virtual std::unique_ptr<EntryLock> lock(const std::string& path, int& error) = 0;
  /// Creates the empty file `path` (rw-r--r--), never where an entry of any kind is; 0, or
  /// the system's error number (EEXIST for an entry there).
  virtual int createEmpty(const std::string& path) = 0;
  /// What `path` is.
  virtual PathKind kindOf(const std::string& path) = 0;
  /// Removes the entry `path`, which is no directory.
  virtual void removeFile(const std::string& path) = 0;
  /// The names in the directory `directory`, without "." and ".."; none when it cannot be
  /// read.
  virtual std::vector<std::string> namesIn(const std::string& directory) = 0;
  /// Removes the directory `path` with all it holds.
  virtual void removeTree(const std::string& path) = 0;
};

}  // namespace pelna
