#include "platform/names_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "dos/dos_name.h"
#include "dos/failure.h"
#include "dos/text_functions.h"

namespace pelna {

namespace {

std::string joinPath(const std::string& dir, const std::string& part) {
  if (dir == ".") return part;
  if (dir == "/") return "/" + part;
  return dir + "/" + part;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entries of the directories where a name was looked up ignoring case, each read once
// and kept for the process: a run over a thousand packets finds each one's spelling without
// reading the mail directory a thousand times. A listing is read again only where it may be
// out of date: an entry it names that is gone, or a name it does not hold while the
// directory has changed since (made since). After each of the run's own commands, which
// change directories, a listing is used again only once its directory shows no change.
class DirectoryListings {
 public:
  // The entry of `dir` whose a-z folded name is `folded`.
  // The scan's threads look names up at once: they share the lock while the listing holds
  // the name and take it alone only to read the directory again.
  std::optional<std::string> find(const std::string& dir, const std::string& folded) {
    std::optional<std::string> listed;
    std::optional<Stamp> unchangedSince;
    bool checked = false;
    {
      std::shared_lock lock(mutex_);
      const auto listing = listings_.find(dir);
      if (listing != listings_.end() && listing->second.toCheck) {
        unchangedSince = listing->second.settled;
        checked = true;
      } else if (listing != listings_.end()) {
        const auto entry = listing->second.entries.find(folded);
        if (entry != listing->second.entries.end()) {
          listed = joinPath(dir, entry->second);
        } else {
          unchangedSince = listing->second.settled;
        }
      }
    }
    if (checked) {
      // Kept over a command: as good as a new reading while the directory is as it was.
      if (unchangedSince && stampOf(dir) == unchangedSince) {
        {
          std::unique_lock lock(mutex_);
          const auto listing = listings_.find(dir);
          if (listing != listings_.end() && listing->second.settled == unchangedSince) listing->second.toCheck = false;
        }
        return find(dir, folded);
      }
      unchangedSince.reset();
    }
    struct stat st;
    if (listed && ::lstat(listed->c_str(), &st) == 0) return listed;
    // A name the listing does not hold is not there while the directory is as it was then.
    if (!listed && unchangedSince && stampOf(dir) == unchangedSince) return std::nullopt;
    std::unique_lock lock(mutex_);
    Listing& listing = listings_[dir];
    read(dir, listing);
    const auto entry = listing.entries.find(folded);
    if (entry == listing.entries.end()) return std::nullopt;
    return joinPath(dir, entry->second);
  }
  void forget() {
    std::unique_lock lock(mutex_);
    for (auto listing = listings_.begin(); listing != listings_.end();) {
      if (listing->second.settled) {
        listing->second.toCheck = true;
        ++listing;
      } else {
        listing = listings_.erase(listing);
      }
    }
  }

 private:
  // What tells that a directory has changed: any entry made, removed or renamed in it sets
  // its modification and change times.
  struct Stamp {
    dev_t device;
    ino_t inode;
    timespec modified, changed;
    bool operator==(const Stamp& o) const {
      return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
             modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
             changed.tv_nsec == o.changed.tv_nsec;
    }
  };
  struct Listing {
    std::unordered_map<std::string, std::string> entries;
    // The stamp the directory had when it was read, when no change can hide behind it.
    std::optional<Stamp> settled;
    // Kept over a command: its directory's stamp is to be looked at before it is used.
    bool toCheck = false;
  };

  // Asked of the opened directory: a network file system checks an open one with its server.
  static std::optional<Stamp> stampOf(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!known) return std::nullopt;
    return stampFrom(st);
  }
  static Stamp stampFrom(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_mtim, st.st_ctim}; }

  // The first spelling in the directory's order answers for its folded name.
  void read(const std::string& dir, Listing& listing) {
    listing.entries.clear();
    listing.settled.reset();
    listing.toCheck = false;
    // The stamp is taken before the reading, so that a change while it reads shows later.
    // It is kept only when the directory's last change is some seconds old: a file system's
    // clock moves in steps (ext4's a tick, FAT's two seconds), and a change within the step
    // of the last one would leave its times as they were.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (d == nullptr) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      listings_.erase(dir);
      raiseFailure(failureFromErrno(err, kPathNotFound), "reading directory " + dir);
    }
    std::optional<Stamp> before;
    if (struct stat st; ::fstat(fd, &st) == 0) before = stampFrom(st);
    while (const dirent* e = ::readdir(d)) listing.entries.try_emplace(upperCase(e->d_name), e->d_name);
    ::closedir(d);
    constexpr time_t kClockStep = 3;
    if (before && before->modified.tv_sec + kClockStep < now.tv_sec && before->changed.tv_sec + kClockStep < now.tv_sec) {
      listing.settled = before;
    }
  }

  std::shared_mutex mutex_;
  std::unordered_map<std::string, Listing> listings_;
};

DirectoryListings& directoryListings() {
  static DirectoryListings listings;
  return listings;
}

// The entry of `dir` answering to `part`: the exact spelling first, then a-z folded.
std::optional<std::string> findIn(const std::string& dir, const std::string& part) {
  if (part.empty() || part == "." || part == "..") return part.empty() ? dir : joinPath(dir, part);
  const std::string exact = joinPath(dir, part);
  struct stat st;
  if (::lstat(exact.c_str(), &st) == 0) return exact;
  return directoryListings().find(dir, upperCase(part));
}

// The directory holding the last part of `parts`, resolved; fails with 76.
std::string resolveDirectory(const std::vector<std::string>& parts) {
  std::string dir = ".";
  std::size_t i = 0;
  if (parts.size() > 1 && parts[0].empty()) {
    dir = "/";
    i = 1;
  }
  for (; i + 1 < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    const auto next = findIn(dir, parts[i]);
    if (!next || !isDirectory(*next)) raiseFailure(kPathNotFound, "path not found: " + parts[i]);
    dir = *next;
  }
  return dir;
}

}  // namespace

NameLookup lookUpName(const std::string& name) {
  const auto parts = splitPath(name);
  NameLookup found;
  found.directory = resolveDirectory(parts);
  found.entry = findIn(found.directory, parts.back());
  return found;
}

std::optional<std::string> findEntry(const std::string& name) {
  const auto parts = splitPath(name);
  const std::string dir = resolveDirectory(parts);
  return findIn(dir, parts.back());
}

std::string pathForCreating(const std::string& name) {
  const auto parts = splitPath(name);
  const std::string dir = resolveDirectory(parts);
  if (auto found = findIn(dir, parts.back())) return *found;
  return joinPath(dir, lowerCase(parts.back()));
}

std::vector<std::string> findMatches(const std::string& pattern, bool directoriesToo) {
  const auto parts = splitPath(pattern);
  const std::string dir = resolveDirectory(parts);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) raiseFailure(failureFromErrno(errno, kPathNotFound), "reading directory " + dir);
  std::vector<std::pair<std::string, std::string>> found;
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == ".." || !matchesWildcard(parts.back(), entry)) continue;
    const std::string path = joinPath(dir, entry);
    // The directory says what most entries are; a link, or a file system that does not
    // say, is looked at through the link.
    bool directory = e->d_type == DT_DIR;
    if (e->d_type != DT_REG && e->d_type != DT_DIR) {
      struct stat st;
      if (::stat(path.c_str(), &st) != 0) continue;
      directory = S_ISDIR(st.st_mode);
    }
    if (directory && !directoriesToo) continue;
    found.emplace_back(shortNameKey(entry), path);
  }
  ::closedir(d);
  std::sort(found.begin(), found.end());
  std::vector<std::string> paths;
  for (auto& f : found) paths.push_back(std::move(f.second));
  return paths;
}

void distrustDirectoryListings() { directoryListings().forget(); }

}  // namespace pelna
