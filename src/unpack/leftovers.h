#pragma once
// Stage files and private directories, and the locks that say whose they are. A run holds
// an flock on its token `.pelna-unpack.RUN` in the mail directory for as long as it lives,
// and its stage files are `.pelna-unpack.RUN.RANDOM`; a private directory under $TMPDIR is
// locked itself. The lock dies with its holder, so the start-up cleanup removes only what
// no one holds, whatever process ids, PID namespaces, containers or hosts share $TMPDIR.

#include <string>
#include <vector>

namespace pelna::unpack {

/// Opens `path` (a file or a directory, never through a link) and takes an exclusive flock
/// on it without waiting; the descriptor, or -1 when someone holds it or it is not the
/// entry that `path` names any more once locked.
int lockEntry(const std::string& path);

/// This run's token in the current directory, created and locked; removed and unlocked at
/// its end (a run that was killed leaves it unlocked).
class RunToken {
 public:
  RunToken() = default;
  ~RunToken();
  RunToken(const RunToken&) = delete;
  RunToken& operator=(const RunToken&) = delete;
  /// Creates and locks the token; false with `why` when that cannot be done.
  bool take(std::string& why);
  /// The run id, 16 hex digits, that this run's stage files carry.
  const std::string& id() const { return id_; }

 private:
  std::string id_;
  int fd_ = -1;
};

/// 16 random hex digits; "" when the system gives no random bytes.
std::string randomHex();

/// Removes the stage files among `names` (entries of the current directory) and the tokens
/// whose run holds no lock, and the private directories under `tmpdir` that no one holds
/// (directories of this user only).
void removeLeftovers(const std::vector<std::string>& names, const std::string& tmpdir);

}  // namespace pelna::unpack
