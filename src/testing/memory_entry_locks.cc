#include "testing/memory_entry_locks.h"

#include <cerrno>

namespace pelna {

class MemoryEntryLocks::Held : public EntryLock {
 public:
  Held(MemoryEntryLocks& locks, std::string path, bool regular)
      : locks_(locks), path_(std::move(path)), regular_(regular) {
    locks_.held_.insert(path_);
  }
  ~Held() override { locks_.held_.erase(locks_.held_.find(path_)); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool isRegularFile() override { return regular_; }

 private:
  MemoryEntryLocks& locks_;
  std::string path_;
  bool regular_;
};

std::unique_ptr<EntryLock> MemoryEntryLocks::lock(const std::string& path, int& error) {
  const auto it = entries_.find(path);
  if (it == entries_.end()) {
    error = ENOENT;
    return nullptr;
  }
  if (it->second == PathKind::other) {
    error = ELOOP;
    return nullptr;
  }
  if (held_.count(path) != 0) {
    error = EBUSY;
    return nullptr;
  }
  return std::make_unique<Held>(*this, path, it->second == PathKind::regularFile);
}

int MemoryEntryLocks::createEmpty(const std::string& path) {
  if (createError_ != 0) return createError_;
  if (entries_.count(path) != 0) return EEXIST;
  entries_[path] = PathKind::regularFile;
  return 0;
}

PathKind MemoryEntryLocks::kindOf(const std::string& path) {
  const auto it = entries_.find(path);
  return it == entries_.end() ? PathKind::none : it->second;
}

void MemoryEntryLocks::removeFile(const std::string& path) {
  const auto it = entries_.find(path);
  if (it != entries_.end() && it->second != PathKind::ownDirectory && it->second != PathKind::otherDirectory) {
    entries_.erase(it);
  }
}

std::vector<std::string> MemoryEntryLocks::namesIn(const std::string& directory) {
  std::vector<std::string> names;
  const std::string prefix = directory + "/";
  for (const auto& [path, kind] : entries_) {
    if (path.compare(0, prefix.size(), prefix) == 0 && path.find('/', prefix.size()) == std::string::npos) {
      names.push_back(path.substr(prefix.size()));
    }
  }
  return names;
}

void MemoryEntryLocks::removeTree(const std::string& path) {
  const std::string prefix = path + "/";
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = it->first == path || it->first.compare(0, prefix.size(), prefix) == 0 ? entries_.erase(it) : std::next(it);
  }
}

void MemoryEntryLocks::put(const std::string& path, PathKind kind) { entries_[path] = kind; }

void MemoryEntryLocks::holdElsewhere(const std::string& path) { held_.insert(path); }

std::vector<std::string> MemoryEntryLocks::paths() const {
  std::vector<std::string> all;
  for (const auto& [path, kind] : entries_) all.push_back(path);
  return all;
}

}  // namespace pelna
