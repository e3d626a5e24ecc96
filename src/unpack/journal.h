#pragma once
// The journal `pelna.jnl` in the mail directory: one line for each packet this run
// places, "NAME TAB IDENTITY TAB KEY": the name, the identity of our own file (its inode,
// size and time, taken once it was written) and the key of the bundle it came from. A line
// is written before its rename, so a placed packet is always listed; a line whose rename
// then met a file of that name names a file with another identity, which is never touched.
// pelna renames the journal once its report is written whole (see counted_bundles.h); a
// run that finds it still there (a run that ended early) deletes the packets it lists
// whose bundles are still in the inbound (they are unpacked again) and keeps the others
// to be counted.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace pelna::unpack {

/// What a replay needs to know of a name in the directory.
struct EntryFacts {
  bool regular = false;  ///< a regular file, not through a link
  std::string identity;  ///< fileIdentity of it
};

/// A packet a journal line names.
struct ListedPacket {
  std::string name;
  std::string identity;
};

/// What replaying a journal does.
struct ReplayPlan {
  std::vector<ListedPacket> remove;  ///< packets to delete: ours, and their bundles are here
  int kept = 0;                     ///< packets kept: ours, but their bundles are gone
  int notOurs = 0;                  ///< listed names whose file is not the one we placed
  std::vector<std::string> ignored;  ///< "line N: why" for each line that is no journal line
};

/// The plan for `journal`'s bytes: a line is acted on only when it has a plain lower-case
/// 8.3 `*.pkt` name, a file identity and a bundle key; its packet is deleted only when
/// `look` finds a regular file of that name with that identity and `here` says its bundle
/// is in the inbound.
ReplayPlan planReplay(std::string_view journal, const std::function<std::optional<EntryFacts>(const std::string&)>& look,
                      const std::function<bool(const std::string&)>& here);

/// The facts of `name` in the current directory (never through a link), or nothing.
std::optional<EntryFacts> entryFacts(ExactFileSystem& files, const std::string& name);

/// What replaying the journal did.
struct Replay {
  int removed = 0;  ///< packets deleted: their bundles are here to be unpacked again
  int kept = 0;     ///< packets kept: their bundles are gone, so they are counted as they are
  int notOurs = 0;  ///< listed names whose file is someone else's, left alone
  std::vector<std::string> ignored;  ///< lines ignored, as planReplay names them
  std::vector<std::string> stuck;    ///< "cannot remove NAME: WHY" for each packet left in place
};

/// Replays a journal left by an earlier run (`here` tells whether a bundle key is in the
/// inbound), then removes it. A listed packet that cannot be looked at or removed is left
/// in place and named in `stuck`, and the replay goes on. When the journal is there but
/// cannot be read or removed, raises a failure that says so.
Replay replayJournal(ExactFileSystem& files, const std::function<bool(const std::string&)>& here);

/// Appends to the journal, opening it at the first line.
class Journal {
 public:
  explicit Journal(ExactFileSystem& files) : files_(files) {}
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  /// Appends "name TAB identity TAB bundle key\n" in one write; raises the failure when
  /// that fails.
  void append(const std::string& name, const std::string& identity, const std::string& bundle);
  /// Where the lines appended so far end: a mark for cutBackTo.
  std::uint64_t end() const { return start_ + written_; }
  /// Takes back every line (and any part of one) appended after `mark`; raises the failure
  /// when the journal cannot be cut.
  void cutBackTo(std::uint64_t mark);

 private:
  ExactFileSystem& files_;
  std::unique_ptr<PlatformFile> file_;
  std::uint64_t start_ = 0;    // the journal's length when this run opened it
  std::uint64_t written_ = 0;  // the bytes of the whole lines appended since
};

}  // namespace pelna::unpack
