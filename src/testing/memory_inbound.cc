#include "testing/memory_inbound.h"

#include <fnmatch.h>

namespace pelna {

bool MemoryInboundListing::isDirectory(const std::string& path) {
  const auto it = entries_.find(path);
  return it != entries_.end() && it->second.directory;
}

int MemoryInboundListing::eachName(const std::string& directory,
                                   const std::function<void(const char*, const Look&)>& each) {
  if (!isDirectory(directory)) return ENOENT;
  if (forbidden_.count(directory) != 0) return EACCES;
  const Look none = [] { return std::optional<InboundEntry>(); };
  each(".", none);
  each("..", none);
  const std::string prefix = directory == "." ? "" : directory + "/";
  for (const auto& [path, e] : entries_) {
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) continue;
    const std::string name = path.substr(prefix.size());
    if (name.find('/') != std::string::npos) continue;
    each(name.c_str(), [this, p = path] { return lookAt(p); });
  }
  return 0;
}

bool MemoryInboundListing::glob(const std::string& pattern, std::vector<std::string>& paths, int& error) {
  for (const std::string& dir : forbidden_) {
    if (pattern.compare(0, dir.size() + 1, dir + "/") == 0) {
      error = EACCES;
      return false;
    }
  }
  for (const auto& [path, e] : entries_) {
    if (::fnmatch(pattern.c_str(), path.c_str(), FNM_PATHNAME | FNM_PERIOD) == 0) paths.push_back(path);
  }
  return true;
}

std::optional<InboundEntry> MemoryInboundListing::lookAt(const std::string& path) {
  const auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  return it->second.entry;
}

void MemoryInboundListing::putFile(const std::string& path, std::uint64_t size, std::int64_t changed) {
  Entry e;
  e.entry.facts.regular = true;
  e.entry.facts.inode = nextInode_++;
  e.entry.facts.size = size;
  e.entry.facts.modifiedSeconds = 1700000000;
  e.entry.changedSeconds = changed;
  entries_[path] = e;
}

void MemoryInboundListing::putDirectory(const std::string& path) {
  Entry e;
  e.directory = true;
  e.entry.facts.inode = nextInode_++;
  entries_[path] = e;
}

void MemoryInboundListing::putOther(const std::string& path) {
  Entry e;
  e.entry.facts.inode = nextInode_++;
  entries_[path] = e;
}

}  // namespace pelna
