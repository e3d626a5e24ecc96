/*
 * Locks files and directories with flock and does the work by path around such locks. lockEntry
 * opens, locks and checks an entry; PosixEntryLocks::lock turns its errno into an error number and
 * gives the descriptor to a FlockedEntry, whose end releases the lock. The two removals and the
 * listing drop their errors.
 */
#include "platform/entry_locks_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace pelna {

namespace {

// Owns the locked descriptor: closing it is what gives up the lock, so it must not be copied.
class FlockedEntry : public EntryLock {
 public:
  explicit FlockedEntry(int fd) : fd_(fd) {}
  ~FlockedEntry() override { ::close(fd_); }
  FlockedEntry(const FlockedEntry&) = delete;
  FlockedEntry& operator=(const FlockedEntry&) = delete;
  bool isRegularFile() override {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  }

 private:
  int fd_;
};

}  // namespace

int lockEntry(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOFOLLOW makes a link in
  // the last place fail.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  // For example, inode 5 is opened, a cleanup unlinks it and another run creates inode 9 under the
  // same name: the flock on 5 succeeds, but it guards nothing that the path still names.
  struct stat held {}, now {};
  // Locked, and still the entry of that name: not one that a cleanup removed meanwhile.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &now) != 0 ||
      held.st_ino != now.st_ino || held.st_dev != now.st_dev) {
    ::close(fd);
    // Set after the close, which may change errno; a failure of any of the four calls is told as
    // EBUSY as well.
    errno = EBUSY;
    return -1;
  }
  return fd;
}

std::unique_ptr<EntryLock> PosixEntryLocks::lock(const std::string& path, int& error) {
  const int fd = lockEntry(path);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  return std::make_unique<FlockedEntry>(fd);
}

int PosixEntryLocks::createEmpty(const std::string& path) {
  const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (made < 0) return errno;
  ::close(made);
  return 0;
}

PathKind PosixEntryLocks::kindOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return PathKind::none;
  if (S_ISREG(st.st_mode)) return PathKind::regularFile;
  if (S_ISDIR(st.st_mode)) return st.st_uid == ::getuid() ? PathKind::ownDirectory : PathKind::otherDirectory;
  return PathKind::other;
}

void PosixEntryLocks::removeFile(const std::string& path) { ::unlink(path.c_str()); }

std::vector<std::string> PosixEntryLocks::namesIn(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  return names;
}

void PosixEntryLocks::removeTree(const std::string& path) {
  // Taking the error code makes remove_all report a failure here instead of throwing it.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace pelna
