#pragma once
// How the unpacker lists its inbound: a directory read as it comes, glob(3) for the other
// patterns, and the facts of each entry. The real one is in inbound_listing_posix.h.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pelna {

/// An inbound entry as listed, looked at without following a link.
struct InboundEntry {
  FileFacts facts;                  ///< its kind, inode, size and modification time
  std::int64_t changedSeconds = 0;  ///< its change time (a rename sets it), seconds since 1970 UTC
};

/// The inbound's directories and names.
class InboundListing {
 public:
  /// How `each` looks at the entry whose name it was given.
  using Look = std::function<std::optional<InboundEntry>()>;
  virtual ~InboundListing() = default;
  /// True when `path` names a directory, through links.
  virtual bool isDirectory(const std::string& path) = 0;
  /// Reads `directory` one name at a time as it comes ("." and ".." among them), calling
  /// `each` with the name and a way to look at its entry; 0, or the system's error number
  /// when it cannot be opened or read through (the names before were given).
  virtual int eachName(const std::string& directory, const std::function<void(const char*, const Look&)>& each) = 0;
  /// The paths that glob(3) with GLOB_ERR matches to `pattern`, in its order; false with
  /// the system's error number in `error` when a directory could not be read.
  virtual bool glob(const std::string& pattern, std::vector<std::string>& paths, int& error) = 0;
  /// The entry at `path`; nothing when there is none.
  virtual std::optional<InboundEntry> lookAt(const std::string& path) = 0;
};

}  // namespace pelna
