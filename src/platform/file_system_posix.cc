/*
 * Opens, lists, renames and deletes files on Linux for the rest of the program. Calls that take a
 * name, such as open and removeName, first look it up with findEntry or pathForCreating, which
 * settle the spelling on disk; calls that take an identity or a path hand it to the system as it
 * stands. Open descriptors end up in a PosixFile, which closes them. Several expected outcomes,
 * such as a missing file or a taken name, come back as nullptr, false or nothing, and other errors
 * are raised as failures.
 */
#include "platform/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/failure.h"
#include "dos/path_parts.h"
#include "platform/file_posix.h"
#include "platform/names_posix.h"
#include "platform/removal_threads.h"
#include "platform/rename_no_replace.h"
#include "platform/writability.h"

namespace pelna {

// Sets `identity` to the path really used before the open is tried, so it is filled in even when
// that open fails. Reading needs an entry that is there; the other modes create one.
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
    // Non-blocking mode was only for the open; the file is now known to be regular, so it is taken
    // off again.
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  } else {
    identity = pathForCreating(name);
    if (mode == OpenMode::newOutput) {
      // The lookup ignores case: with a.pkt there, A.PKT counts as taken, though O_EXCL alone
      // would create it beside the other. O_EXCL then catches an entry of the exact name made
      // since the lookup.
      if (findEntry(name)) raiseFailure(kFileAlreadyExists, "already there: " + name);
      fd = ::open(identity.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) raiseFailure(kFileAlreadyExists, "already there: " + name);
    } else {
      fd = ::open(identity.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
  }
  if (fd < 0) raiseSystemFailure(errno, "opening " + name, kPathNotFound);
  // From here on the descriptor belongs to `file`, and a raise closes it.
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
  // remove works on its argument alone, so threads running it share no state of this object.
  return removeOnThreads(identities, [this](const std::string& identity) { remove(identity); });
}

void PosixFileSystem::removeName(const std::string& name) {
  const auto path = findEntry(name);
  if (!path) raiseFailure(kFileNotFound, "file not found: " + name);
  remove(*path);
}

// Gives the entry a new name within its own directory; `newName` is joined straight to the
// directory's prefix. False means that the name is taken, either in some spelling found by the
// lookup or by an entry that the rename itself ran into.
bool PosixFileSystem::renameUnlessTaken(const std::string& identity, const std::string& newName) {
  const std::string dir = pathPrefix(identity);
  if (findEntry(dir + newName)) return false;
  const int error = renameNoReplaceAt(identity, dir + newName);
  if (error == 0) return true;
  if (error == EEXIST) return false;
  raiseFailure(failureFromErrno(error, kFileNotFound), "renaming " + identity);
}

std::unique_ptr<PlatformFile> PosixFileSystem::createNew(const std::string& identity) {
  const int fd = ::open(identity.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  // The failure carries EEXIST along with its code. O_EXCL makes the check and the creation one
  // step, so of two processes creating the same path only one succeeds.
  if (fd < 0 && errno == EEXIST) throw Failure(kFileAlreadyExists, "already there: " + identity, EEXIST);
  return openedOrRaised(fd, identity);
}

std::unique_ptr<PlatformFile> PosixFileSystem::openForAppending(const std::string& identity) {
  // O_APPEND moves each write to the file's end as it is at that moment, even when others append
  // to it too.
  return openedOrRaised(::open(identity.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644), identity);
}

std::unique_ptr<PlatformFile> PosixFileSystem::openForReplacing(const std::string& path) {
  return openedOrRaised(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), path);
}

std::unique_ptr<PlatformFile> PosixFileSystem::openToRead(const std::string& path) {
  // O_NOCTTY keeps a terminal opened by this path from becoming the process's controlling one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // ENOTDIR means that a part of the path before the last is no directory, so the file cannot
  // exist either.
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return nullptr;
  if (fd < 0) raiseSystemFailure(errno, "opening " + path);
  struct stat st;
  // Asked of the descriptor and not of the path, so the answer is about the very entry that was
  // opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    raiseFailure(kPathFileAccessError, path + " is not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return openedOrRaised(fd, path);
}

std::unique_ptr<PlatformFile> PosixFileSystem::openExisting(const std::string& identity) {
  const int fd = ::open(identity.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // Only a missing entry gives nullptr; a link in the last place is refused by O_NOFOLLOW and
  // raised like other errors.
  if (fd < 0 && errno == ENOENT) return nullptr;
  return openedOrRaised(fd, identity);
}

std::optional<FileFacts> PosixFileSystem::factsOf(const std::string& identity) {
  struct stat st;
  // lstat tells of a link itself, so a link comes back as not regular, whatever it points to.
  if (::lstat(identity.c_str(), &st) == 0) return factsFromStatus(st);
  if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
  raiseSystemFailure(errno, "looking at " + identity);
}

std::vector<std::string> PosixFileSystem::list(const std::string& directory) {
  DIR* d = ::opendir(directory.c_str());
  if (d == nullptr) raiseSystemFailure(errno, "reading directory " + directory, kPathNotFound);
  std::vector<std::string> names;
  // readdir returns nullptr both at the end and on an error; only an errno cleared beforehand
  // tells the two apart.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  // Taken before closedir, which may change errno.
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

// Puts `from` in the place of `to` in one step, so a reader finds either the old file or the new
// one. Only the directory is synced here: the file's own bytes need a sync before this call if
// they are to outlast a crash.
void PosixFileSystem::renameOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) raiseSystemFailure(errno, "renaming " + from);
  // The rename stands once its directory is on the disk; a directory that cannot be opened
  // or synced (some file systems refuse) leaves that to the file system.
  const std::string dir = parentDirectory(to);
  if (const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

bool PosixFileSystem::removeIfUnchanged(const std::string& identity, const FileFacts& facts) {
  const std::optional<FileFacts> now = factsOf(identity);
  // If the facts were taken at 10 bytes and the file has since grown to 12, they differ and the
  // file stays. A link or a directory is refused as not regular.
  if (!now || !now->regular || *now != facts) return false;
  if (::unlink(identity.c_str()) == 0) return true;
  // Someone else removed it after the look above, so this call did not.
  if (errno == ENOENT) return false;
  raiseSystemFailure(errno, "deleting " + identity);
}

std::string PosixFileSystem::whyNotWritable(const std::string& name) { return whyNotWritableOnDisk(name); }

}  // namespace pelna
