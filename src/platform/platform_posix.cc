#include "platform/platform_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "dos/clock_text.h"
#include "dos/dos_name.h"
#include "dos/failure.h"
#include "dos/text.h"
#include "dos/text_functions.h"
#include "platform/cores.h"
#include "platform/owner_name.h"
#include "platform/process.h"
#include "platform/run_lock.h"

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

FileFacts factsFrom(const struct stat& st) {
  return {S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

class PosixFile : public PlatformFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  std::size_t readAt(std::uint64_t offset, char* into, std::size_t n) override {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, into + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0) {
        if (errno == EINTR) continue;
        raiseSystemFailure(errno, "reading", kDeviceIoError);
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  }
  void write(const char* bytes, std::size_t n) override {
    std::size_t put = 0;
    while (put < n) {
      const ssize_t r = ::write(fd_, bytes + put, n - put);
      if (r < 0) {
        if (errno == EINTR) continue;
        raiseSystemFailure(errno, "writing", kDeviceIoError);
      }
      if (r == 0) raiseSystemFailure(ENOSPC, "writing");
      put += static_cast<std::size_t>(r);
    }
  }
  std::uint64_t length() override { return facts().size; }
  FileFacts facts() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) raiseSystemFailure(errno, "file length", kDeviceIoError);
    return factsFrom(st);
  }
  void sync() override {
    if (::fsync(fd_) != 0) raiseSystemFailure(errno, "syncing", kDeviceIoError);
  }
  void truncate(std::uint64_t length) override {
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) raiseSystemFailure(errno, "truncating", kDeviceIoError);
    }
  }
  void close() override {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) raiseSystemFailure(errno, "closing", kDeviceIoError);
  }

 private:
  int fd_;
};

}  // namespace

std::optional<FileFacts> descriptorFacts(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return factsFrom(st);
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

std::unique_ptr<PlatformFile> PosixFileSystem::open(const std::string& name, OpenMode mode,
                                                    std::string& identity) {
  int fd = -1;
  if (mode == OpenMode::read) {
    const auto path = findEntry(name);
    if (!path) raiseFailure(kFileNotFound, "file not found: " + name);
    identity = *path;
    // Non-blocking, so that a FIFO or a device is never waited on; only a regular file is taken.
    fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
      ::close(fd);
      raiseFailure(kPathFileAccessError, name + (S_ISDIR(st.st_mode) ? " is a directory" : " is not a regular file"));
    }
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  } else {
    identity = pathForCreating(name);
    if (mode == OpenMode::newOutput) {
      if (findEntry(name)) raiseFailure(kFileAlreadyExists, "already there: " + name);
      fd = ::open(identity.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) raiseFailure(kFileAlreadyExists, "already there: " + name);
    } else if (mode == OpenMode::output) {
      fd = ::open(identity.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
      for (int flags : {O_RDWR, O_WRONLY, O_RDONLY}) {
        fd = ::open(identity.c_str(), flags | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) break;
      }
    }
  }
  if (fd < 0) raiseSystemFailure(errno, "opening " + name, kPathNotFound);
  auto file = std::make_unique<PosixFile>(fd);
  struct stat st;
  if (mode != OpenMode::read && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    raiseFailure(kPathFileAccessError, name + " is a directory");
  }
  return file;
}

bool PosixFileSystem::exists(const std::string& name) {
  try {
    return findEntry(name).has_value();
  } catch (const Failure&) {
    return false;
  }
}

std::vector<std::string> PosixFileSystem::match(const std::string& pattern) {
  return findMatches(pattern);
}

void PosixFileSystem::remove(const std::string& identity) {
  if (::unlink(identity.c_str()) != 0) raiseSystemFailure(errno, "deleting " + identity);
}

std::vector<std::optional<Failure>> PosixFileSystem::removeEach(const std::vector<std::string>& identities) {
  // A directory's entries go one at a time, but a file's pages are freed after its entry
  // is gone, outside the directory's lock: when there are many files, or megabytes of
  // pages to free (files with no other link), some threads share the work (a thread for
  // every 32 files or every 8 MiB of pages, at most 8; more only wait on the directory).
  constexpr std::size_t kMostThreads = 8;
  constexpr std::uint64_t kPagesPerThread = 8u << 20;
  std::size_t threads = threadsForWork(identities.size() / 32, kMostThreads);
  if (identities.size() < 32 * kMostThreads) {
    std::uint64_t pages = 0;
    for (const std::string& identity : identities) {
      struct stat st {};
      if (::lstat(identity.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
        pages += static_cast<std::uint64_t>(st.st_blocks) * 512;
      }
    }
    const std::size_t byPages = static_cast<std::size_t>(std::min<std::uint64_t>(pages / kPagesPerThread, kMostThreads));
    threads = byPages == 0 ? 1 : threadsForWork(std::min(identities.size(), std::max(threads, byPages)), kMostThreads);
  }
  if (threads < 2) return FileSystem::removeEach(identities);
  std::vector<std::optional<Failure>> refused(identities.size());
  std::vector<std::exception_ptr> errors(threads);
  auto work = [&](std::size_t t) {
    try {
      for (std::size_t i = t; i < identities.size(); i += threads) {
        try {
          remove(identities[i]);
        } catch (const Failure& failure) {
          refused[i] = failure;
        }
      }
    } catch (...) {
      errors[t] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(work, t);
      } catch (const std::system_error&) {
        break;  // fewer threads: this one takes the shares of those not started
      }
    }
    for (std::size_t t = helpers.size() + 1; t < threads; ++t) work(t);
    work(0);
  }
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
  return refused;
}

void PosixFileSystem::removeName(const std::string& name) {
  const auto path = findEntry(name);
  if (!path) raiseFailure(kFileNotFound, "file not found: " + name);
  remove(*path);
}

namespace {

// renameat2's RENAME_NOREPLACE as the tests make it fail (0: as the system answers).
std::atomic<int> noReplaceRefusal{0};

}  // namespace

void refuseRenameNoReplaceForTests(int error) { noReplaceRefusal = error; }

int renameNoReplaceAt(const std::string& from, const std::string& to) {
  const int refusal = noReplaceRefusal;
  if (refusal == 0 && ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = refusal != 0 ? refusal : errno;
  // A file system that has no RENAME_NOREPLACE (FUSE, some NFS) or a kernel without
  // renameat2: a link, which never goes over a file already there, and the old name
  // removed. A name that cannot be removed leaves the file under both: the new name stands.
  if (error != EINVAL && error != ENOSYS) return error;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

bool PosixFileSystem::renameUnlessTaken(const std::string& identity, const std::string& newName) {
  const auto slash = identity.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : identity.substr(0, slash + 1);
  if (findEntry(dir + newName)) return false;
  const int error = renameNoReplaceAt(identity, dir + newName);
  if (error == 0) return true;
  if (error == EEXIST) return false;
  raiseFailure(failureFromErrno(error, kFileNotFound), "renaming " + identity);
}

namespace {

std::unique_ptr<PlatformFile> openedOrRaised(int fd, const std::string& identity) {
  if (fd < 0) raiseSystemFailure(errno, "opening " + identity, kPathNotFound);
  return std::make_unique<PosixFile>(fd);
}

}  // namespace

std::unique_ptr<PlatformFile> PosixFileSystem::createNew(const std::string& identity) {
  const int fd = ::open(identity.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) throw Failure(kFileAlreadyExists, "already there: " + identity, EEXIST);
  return openedOrRaised(fd, identity);
}

std::unique_ptr<PlatformFile> PosixFileSystem::openForAppending(const std::string& identity) {
  return openedOrRaised(::open(identity.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644), identity);
}

std::unique_ptr<PlatformFile> PosixFileSystem::openExisting(const std::string& identity) {
  const int fd = ::open(identity.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return nullptr;
  return openedOrRaised(fd, identity);
}

std::optional<FileFacts> PosixFileSystem::factsOf(const std::string& identity) {
  struct stat st;
  if (::lstat(identity.c_str(), &st) == 0) return factsFrom(st);
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  raiseSystemFailure(errno, "looking at " + identity);
}

std::vector<std::string> PosixFileSystem::list(const std::string& directory) {
  DIR* d = ::opendir(directory.c_str());
  if (d == nullptr) raiseSystemFailure(errno, "reading directory " + directory, kPathNotFound);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) raiseSystemFailure(err, "reading directory " + directory, kPathNotFound);
  return names;
}

bool PosixFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
  const int error = renameNoReplaceAt(from, to);
  if (error == 0) return true;
  if (error == EEXIST) return false;
  raiseSystemFailure(error, "renaming " + from);
}

void PosixFileSystem::renameOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) raiseSystemFailure(errno, "renaming " + from);
  // The rename stands once its directory is on the disk; a directory that cannot be opened
  // or synced (some file systems refuse) leaves that to the file system.
  const auto slash = to.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  if (const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

bool PosixFileSystem::removeIfUnchanged(const std::string& identity, const FileFacts& facts) {
  const std::optional<FileFacts> now = factsOf(identity);
  if (!now || !now->regular || *now != facts) return false;
  if (::unlink(identity.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  raiseSystemFailure(errno, "deleting " + identity);
}

namespace {

// The room a listing or a report needs at most, give or take: less than this left on the
// file system is a full disk for them.
constexpr unsigned long long kRoomNeeded = 64 * 1024;

// Why this user cannot write the entry at `path` of status `st`, or "".
std::string whyEntryNotWritable(const std::string& path, const struct stat& st, const char* what) {
  if (::access(path.c_str(), W_OK) == 0) return "";
  if (errno == EROFS) return "the file system is read-only";
  if (st.st_uid != ::geteuid()) return std::string(what) + " belongs to " + ownerName(st.st_uid);
  return std::string(what) + " is read-only";
}

std::string absolute(const std::string& dir) {
  char resolved[PATH_MAX];
  return ::realpath(dir.c_str(), resolved) != nullptr ? resolved : dir;
}

}  // namespace

std::string PosixFileSystem::whyNotWritable(const std::string& name) {
  std::optional<std::string> entry;
  std::string dir;
  try {
    const auto parts = splitPath(name);
    dir = resolveDirectory(parts);
    entry = findIn(dir, parts.back());
  } catch (const Failure&) {
    return "its directory is missing";
  }
  struct stat st;
  if (entry && ::lstat(entry->c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (std::string why = whyEntryNotWritable(*entry, st, "it"); !why.empty()) return why;
  }
  struct stat dirSt;
  if (::stat(dir.c_str(), &dirSt) == 0) {
    const std::string what = "the directory " + absolute(dir);
    if (std::string why = whyEntryNotWritable(dir, dirSt, what.c_str()); !why.empty()) return why;
  }
  struct statvfs vfs;
  if (::statvfs(dir.c_str(), &vfs) == 0) {
    const unsigned long long blocks = ::geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
    const unsigned long long inodes = ::geteuid() == 0 ? vfs.f_ffree : vfs.f_favail;
    if (blocks * vfs.f_frsize < kRoomNeeded || (!entry && vfs.f_files != 0 && inodes == 0)) {
      return kNoSpaceLeft;
    }
  }
  return "";
}

void PosixConsole::write(std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stdout); }

void PosixConsole::flush() { std::fflush(stdout); }

bool PosixConsole::outputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool PosixConsole::inputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

namespace {

struct termios savedTerminal;
volatile sig_atomic_t terminalSaved = 0;

void restoreTerminal() {
  if (terminalSaved) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalSaved = 0;
  }
}

void restoreAndReraise(int sig) {
  restoreTerminal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void PosixConsole::waitForKey() {
  flush();
  // Without a terminal there is no key to wait for: a pipe or a FIFO may stay open for ever.
  if (!inputIsTerminal()) return;
  char c;
  if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  terminalSaved = 1;
  struct sigaction restore {}, old[4];
  restore.sa_handler = restoreAndReraise;
  const int signals[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int i = 0; i < 4; ++i) ::sigaction(signals[i], &restore, &old[i]);
  struct termios raw = savedTerminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  ssize_t got;
  while ((got = ::read(STDIN_FILENO, &c, 1)) < 0 && errno == EINTR) {
  }
  if (got == 1 && c == '\x1b') {
    // The rest of a function or cursor key's sequence arrives at once: take it with the key.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char rest[16];
    while (::read(STDIN_FILENO, rest, sizeof rest) > 0) {
    }
  }
  restoreTerminal();
  for (int i = 0; i < 4; ++i) ::sigaction(signals[i], &old[i], nullptr);
}

void PosixConsole::logLine(std::string_view text) {
  flush();
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void PosixConsole::discardTypedKeys() {
  if (inputIsTerminal()) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

ClockReading PosixClock::now() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  ::localtime_r(&ts.tv_sec, &local);
  ClockReading r;
  r.year = local.tm_year + 1900;
  r.month = local.tm_mon + 1;
  r.day = local.tm_mday;
  r.hour = local.tm_hour;
  r.minute = local.tm_min;
  r.second = local.tm_sec;
  r.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
  return r;
}

std::int64_t PosixClock::utcSeconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

namespace {

// The directory of the running program, with its separator: from /proc, else from its
// argument 0 (a path, or a name on PATH); empty when neither tells.
std::string programDirectory(const std::string& self) {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    const std::string path(exe, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
  }
  if (self.find('/') != std::string::npos) return self.substr(0, self.rfind('/') + 1);
  if (self.empty()) return "";
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + self).c_str(), X_OK) == 0) return dir + "/";
  }
  return "";
}

}  // namespace

std::string PosixCommandRunner::interpreterPath() const {
  const char* comspec = std::getenv("COMSPEC");
  if (comspec != nullptr && *comspec != '\0') return comspec;
  return programDirectory(self_) + "pelna-command";
}

int PosixCommandRunner::run(const std::string& line) {
  directoryListings().forget();
  const std::string program = interpreterPath();
  console_.flush();
  int err = 0;
  // The run lock goes to the interpreter, and through it to the unpack command, which
  // finds it by kRunLockVariable: one unpacker per mail directory, pelna's own included.
  ProcessSetup setup;
  if (const int lock = runLockDescriptor(); lock >= 0) setup.descriptors.emplace_back(lock, lock);
  const int pid = startProcess({program, "/C", line}, setup, err);
  if (pid < 0) {
    console_.logLine("pelna: cannot start the command interpreter " + program + ": " + std::strerror(err));
    raiseFailure(err == ENOMEM ? kOutOfMemory : kIllegalFunctionCall, "cannot start " + program);
  }
  return waitForProcess(pid);
}

}  // namespace pelna
