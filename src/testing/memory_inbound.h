#pragma once
// An inbound listing in memory: entries by path, directories that may not be read.

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/inbound_listing.h"

namespace pelna {

/// Entries by their path, listed as the Linux listing lists them; glob matches each whole
/// path with fnmatch(FNM_PATHNAME | FNM_PERIOD).
class MemoryInboundListing : public InboundListing {
 public:
  /// True for a directory put there.
  bool isDirectory(const std::string& path) override;
  /// "." and "..", then the names right under `directory` in their order; EACCES for a
  /// directory that may not be read, ENOENT for none.
  int eachName(const std::string& directory, const std::function<void(const char*, const Look&)>& each) override;
  /// The paths that match, in byte order; false with EACCES when a directory that may not
  /// be read is on the way.
  bool glob(const std::string& pattern, std::vector<std::string>& paths, int& error) override;
  /// The entry put at `path`.
  std::optional<InboundEntry> lookAt(const std::string& path) override;

  /// A regular file of `size` bytes at `path`, changed (renamed) at `changed`.
  void putFile(const std::string& path, std::uint64_t size, std::int64_t changed = 0);
  /// A directory at `path`.
  void putDirectory(const std::string& path);
  /// An entry that is no regular file and no directory (a link, a FIFO) at `path`.
  void putOther(const std::string& path);
  /// The directory `path` may not be read.
  void forbid(const std::string& path) { forbidden_.insert(path); }

 private:
  struct Entry {
    InboundEntry entry;
    bool directory = false;
  };
  std::map<std::string, Entry> entries_;
  std::set<std::string> forbidden_;
  std::uint64_t nextInode_ = 1;
};

}  // namespace pelna
