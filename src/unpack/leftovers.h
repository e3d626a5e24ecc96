#pragma once
// Stage files and private directories, and the locks that say whose they are. A run holds
// a lock on its token `.pelna-unpack.RUN` in the mail directory for as long as it lives,
// and its stage files are `.pelna-unpack.RUN.RANDOM`; a private directory under $TMPDIR is
// locked itself. The lock dies with its holder, so the start-up cleanup removes only what
// no one holds, whatever process ids, PID namespaces, containers or hosts share $TMPDIR.

#include <memory>
#include <string>
#include <vector>

#include "platform/entry_locks.h"

namespace pelna::unpack {

/// This run's token in the current directory, created and locked; removed and unlocked at
/// its end (a run that was killed leaves it unlocked).
class RunToken {
 public:
  /// A token to be taken on `locks`.
  explicit RunToken(EntryLocks& locks) : locks_(locks) {}
  ~RunToken();
  RunToken(const RunToken&) = delete;
  RunToken& operator=(const RunToken&) = delete;
  /// Creates and locks the token; false with `why` when that cannot be done.
  bool take(std::string& why);
  /// The run id, 16 hex digits, that this run's stage files carry.
  const std::string& id() const { return id_; }

 private:
  EntryLocks& locks_;
  std::string id_;
  std::unique_ptr<EntryLock> lock_;
};

/// 16 random hex digits; "" when the system gives no random bytes.
std::string randomHex();

/// Removes the stage files among `names` (entries of the current directory) and the tokens
/// whose run holds no lock, and the private directories under `tmpdir` that no one holds
/// (directories of this user only).
void removeLeftovers(EntryLocks& locks, const std::vector<std::string>& names, const std::string& tmpdir);

}  // namespace pelna::unpack
