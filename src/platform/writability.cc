/*
 * Looks for what would stop a file from being written and answers with the first obstacle found,
 * as a short phrase. The checks run from the file's own entry to its directory and then to the
 * room left on the file system. A status call that fails is passed over, so an empty answer means
 * only that nothing was seen.
 */
#include "platform/writability.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "dos/failure.h"
#include "platform/names_posix.h"
#include "platform/platform.h"

namespace pelna {

namespace {

// The room a listing or a report needs at most, give or take: less than this left on the
// file system is a full disk for them.
constexpr unsigned long long kRoomNeeded = 64 * 1024;

std::string ownerName(uid_t uid) {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[1024];
  // The call also returns 0 when the user has no entry, leaving `found` null; the answer is then
  // the number, as in "user 1000".
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  return "user " + std::to_string(uid);
}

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

std::string whyNotWritableOnDisk(const std::string& name) {
  std::optional<std::string> entry;
  std::string dir;
  try {
    NameLookup found = lookUpName(name);
    dir = std::move(found.directory);
    entry = std::move(found.entry);
  } catch (const Failure&) {
    return "its directory is missing";
  }
  struct stat st;
  // lstat looks at a link itself, so a symbolic link is reported as not a regular file.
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
    // Root may use the blocks and inodes that are reserved from other users.
    const unsigned long long blocks = ::geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
    const unsigned long long inodes = ::geteuid() == 0 ? vfs.f_ffree : vfs.f_favail;
    // With 4096-byte fragments, 15 free ones give 61440 bytes and count as full, while 16 are just
    // enough. Inodes matter only for a new entry, and a total of 0 means the file system reports
    // no inode count.
    if (blocks * vfs.f_frsize < kRoomNeeded || (!entry && vfs.f_files != 0 && inodes == 0)) {
      return kNoSpaceLeft;
    }
  }
  return "";
}

}  // namespace pelna
