#pragma once
// Entry locks in memory: entries by path, and which of them a living run holds.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/entry_locks.h"

namespace pelna {

/// Entries by their full path ("dir/name"; a name alone is in the current directory), and
/// locks on them, for tests of what a cleanup removes.
class MemoryEntryLocks : public EntryLocks {
 public:
  /// Locks `path` unless it is missing (ENOENT), a link or a device (ELOOP) or held (EBUSY).
  std::unique_ptr<EntryLock> lock(const std::string& path, int& error) override;
  /// A regular file at `path`, or EEXIST.
  int createEmpty(const std::string& path) override;
  /// The kind given to `path`, or none.
  PathKind kindOf(const std::string& path) override;
  /// Forgets `path` unless it is a directory.
  void removeFile(const std::string& path) override;
  /// The last name parts of the entries right under `directory`, in order.
  std::vector<std::string> namesIn(const std::string& directory) override;
  /// Forgets `path` and every entry under it.
  void removeTree(const std::string& path) override;

  /// Puts an entry of `kind` at `path`.
  void put(const std::string& path, PathKind kind);
  /// A living run (another process) holds `path` locked from now on.
  void holdElsewhere(const std::string& path);
  /// Every createEmpty from now on fails with `error` (0: none fails).
  void failCreates(int error) { createError_ = error; }
  /// Every path there is, in order.
  std::vector<std::string> paths() const;
  /// The paths held locked now, by this process's locks or elsewhere.
  const std::multiset<std::string>& held() const { return held_; }

 private:
  class Held;
  std::map<std::string, PathKind> entries_;
  std::multiset<std::string> held_;
  int createError_ = 0;
};

}  // namespace pelna
