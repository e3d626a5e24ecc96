/*
 * Uses flock to tell the files of living runs from those left behind, and removes the latter.
 * RunToken creates a token file and holds its lock until it is destroyed; removeLeftovers tries
 * the same lock through lockEntry and skips whatever it cannot get. The lock belongs to the open
 * descriptor, so even this process's own held token is refused to a second lockEntry.
 */
#include "unpack/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "platform/random_bytes.h"
#include "unpack/mail_names.h"

namespace pelna::unpack {

int lockEntry(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO of that name.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat held {}, now {};
  // Locked, and still the entry of that name: not one that a cleanup removed meanwhile.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &now) != 0 ||
      held.st_ino != now.st_ino || held.st_dev != now.st_dev) {
    ::close(fd);
    return -1;
  }
  // The caller owns the descriptor, and closing it gives up the lock.
  return fd;
}

std::string randomHex() {
  unsigned long long r = 0;
  if (!randomBytes(&r, sizeof r)) return "";
  return maildir::hex16(r);
}

RunToken::~RunToken() {
  // The name is removed while the lock is still held, so no cleanup can lock the token in between.
  if (fd_ < 0) return;
  ::unlink(maildir::tokenName(id_).c_str());
  ::close(fd_);
}

bool RunToken::take(std::string& why) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string id = randomHex();
    if (id.empty()) {
      why = "cannot name a token of its own: no random bytes from the system";
      return false;
    }
    const std::string name = maildir::tokenName(id);
    // O_EXCL makes sure the token is new. This descriptor only creates it; lockEntry opens the
    // file again and checks that the name still leads to it.
    const int made = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (made < 0) {
      if (errno == EEXIST) continue;
      why = "cannot create " + name + ": " + std::strerror(errno);
      return false;
    }
    ::close(made);
    fd_ = lockEntry(name);
    if (fd_ >= 0) {
      // Set only once the lock is held, so id() stays empty when take fails.
      id_ = id;
      return true;
    }
    // A cleanup took it between its creation and our lock: another id.
  }
  why = "cannot lock a token of its own in the current directory";
  return false;
}

void removeLeftovers(const std::vector<std::string>& names, const std::string& tmpdir) {
  std::map<std::string, std::vector<std::string>> stageFiles;  // by run id
  std::map<std::string, bool> tokens;
  for (const std::string& name : names) {
    if (const std::string run = ownerOf(name, kStagePrefix); !run.empty()) stageFiles[run].push_back(name);
    if (const std::string run = tokenOwner(name); !run.empty()) tokens[run] = true;
  }
  // A token without stage files gets an empty list, so that the loop below visits and removes it
  // too; existing lists stay as they are.
  for (const auto& [run, there] : tokens) stageFiles.try_emplace(run);
  for (const auto& [run, files] : stageFiles) {
    const std::string token = maildir::tokenName(run);
    int held = -1;
    // Stage files whose token is not among the names have no lock to ask about and are removed
    // directly.
    if (tokens.count(run) != 0) {
      held = lockEntry(token);
      if (held < 0) continue;  // its run lives (or the token is no file of ours)
    }
    for (const std::string& name : files) {
      struct stat st {};
      if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(name.c_str());
    }
    // The token goes after its stage files, and its lock is held until it is unlinked.
    if (held >= 0) {
      struct stat st {};
      if (::fstat(held, &st) == 0 && S_ISREG(st.st_mode)) ::unlink(token.c_str());
      ::close(held);
    }
  }
  DIR* dir = ::opendir(tmpdir.c_str());
  if (dir == nullptr) return;
  // Paths are gathered first, so that nothing is deleted from the directory while readdir walks
  // it.
  std::vector<std::string> candidates;
  while (const dirent* e = ::readdir(dir)) {
    if (!ownerOf(e->d_name, kPrivatePrefix).empty()) candidates.push_back(tmpdir + "/" + e->d_name);
  }
  ::closedir(dir);
  for (const std::string& path : candidates) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    const int held = lockEntry(path);
    if (held < 0) continue;
    std::error_code ignored;
    // Errors are dropped: what cannot be deleted stays, and the next directory is tried.
    std::filesystem::remove_all(path, ignored);
    ::close(held);
  }
}

}  // namespace pelna::unpack
