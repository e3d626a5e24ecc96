#pragma once
// The journal `pelna.jnl` in the mail directory: the name of each packet this run places,
// written before it is placed. pelna removes it once it has deleted the packets; a run
// that finds it deletes the packets it lists, whose bundles are still in the inbound.

#include <string>

namespace pelna::unpack {

/// The journal's name in the current directory.
inline constexpr const char* kJournal = "pelna.jnl";

/// Deletes every packet a journal left by an earlier run lists (plain lower-case 8.3
/// `*.pkt` names of regular files only), then the journal. False when the journal is
/// there but cannot be read or removed; `why` then says so.
bool replayJournal(std::string& why);

/// Appends to the journal, opening it at the first name.
class Journal {
 public:
  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  /// Appends "name\n" with one write; false with errno set when that fails.
  bool append(const std::string& name);

 private:
  int fd_ = -1;
};

}  // namespace pelna::unpack
