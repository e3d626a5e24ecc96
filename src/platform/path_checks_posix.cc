// PosixFileSystem's calls for the checks that change nothing and the paths a user names.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/access.h"
#include "platform/platform_posix.h"

namespace pelna {

namespace {

// Symbolic links would be `other`, but both calls pass modes taken after links were followed.
EntryKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular;
  if (S_ISDIR(mode)) return EntryKind::directory;
  if (S_ISFIFO(mode)) return EntryKind::fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::device;
  if (S_ISSOCK(mode)) return EntryKind::socket;
  return EntryKind::other;
}

}  // namespace

std::optional<std::string> PosixFileSystem::pathOf(const std::string& name) { return findEntry(name); }

std::string PosixFileSystem::pathForNew(const std::string& name) { return pathForCreating(name); }

std::optional<EntryKind> PosixFileSystem::entryKind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Answered without opening: even opening a FIFO or a device can disturb whoever uses it.
  if (!S_ISREG(st.st_mode)) return kindOfMode(st.st_mode);
  // A FIFO put here since the stat cannot block the open, nor a terminal become the controlling
  // one.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // A file this user may not read keeps the kind stat gave.
  if (fd < 0) return EntryKind::regular;
  const bool looked = ::fstat(fd, &st) == 0;
  ::close(fd);
  return looked ? kindOfMode(st.st_mode) : EntryKind::regular;
}

// Unqualified, the name would find this member and recurse for ever; `pelna::` reaches the free
// function, here and below.
bool PosixFileSystem::mayReadDirectory(const std::string& path) { return pelna::mayReadDirectory(path); }

bool PosixFileSystem::mayWriteDirectory(const std::string& path) { return pelna::mayWriteDirectory(path); }

bool PosixFileSystem::mayWriteFile(const std::string& path) { return pelna::mayWriteFile(path); }

std::optional<std::string> PosixFileSystem::findExecutable(const std::string& word) {
  return pelna::findExecutable(word);
}

}  // namespace pelna
