#pragma once
// The journal `pelna.jnl` in the mail directory: the name of each packet this run places,
// with the bundle it came from, written before it is placed. pelna removes it once it has
// deleted the packets; a run that finds it deletes the packets whose bundles are still in
// the inbound (they are unpacked again) and keeps the others to be counted.

#include <string>
#include <unordered_set>

namespace pelna::unpack {

/// The journal's name in the current directory.
inline constexpr const char* kJournal = "pelna.jnl";

/// What replaying a journal did.
struct Replay {
  int removed = 0;  ///< packets deleted: their bundles are here to be unpacked again
  int kept = 0;     ///< packets kept: their bundles are gone, so they are counted as they are
};

/// The key a bundle is known by in the journal: its device, inode, size and modification
/// time ("" when it cannot be read).
std::string bundleKey(const std::string& path);

/// Deletes every packet a journal left by an earlier run lists (plain lower-case 8.3
/// `*.pkt` names of regular files only) whose bundle's key is among `bundlesHere` (or
/// unknown), then the journal. False when the journal is there but cannot be read or
/// removed; `why` then says so.
bool replayJournal(const std::unordered_set<std::string>& bundlesHere, Replay& replay, std::string& why);

/// Appends to the journal, opening it at the first name.
class Journal {
 public:
  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  /// Appends "name TAB bundle key\n" with one write; false with errno set when that fails.
  bool append(const std::string& name, const std::string& bundle);

 private:
  int fd_ = -1;
};

}  // namespace pelna::unpack
