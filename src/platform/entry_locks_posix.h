#pragma once
// Entry locks on Linux: flock on a descriptor opened with O_NOFOLLOW, and lstat, unlink and
// readdir by path.

#include <string>

#include "platform/entry_locks.h"

namespace pelna {

/// Opens `path` (a file or a directory, never through a link) and takes an exclusive flock
/// on it without waiting; the descriptor, or -1 with errno set (EBUSY when someone holds it
/// or it is not the entry that `path` names any more once locked).
int lockEntry(const std::string& path);

/// The entry locks of this system's file systems.
class PosixEntryLocks : public EntryLocks {
 public:
  /// As lockEntry, the descriptor closed with the lock.
  std::unique_ptr<EntryLock> lock(const std::string& path, int& error) override;
  /// open with O_CREAT | O_EXCL | O_NOFOLLOW, closed at once.
  int createEmpty(const std::string& path) override;
  /// lstat's answer.
  PathKind kindOf(const std::string& path) override;
  /// unlink.
  void removeFile(const std::string& path) override;
  /// opendir and readdir.
  std::vector<std::string> namesIn(const std::string& directory) override;
  /// std::filesystem::remove_all, which follows no link.
  void removeTree(const std::string& path) override;
};

}  // namespace pelna
