/*
 * Tells a living run from a dead one by whether its token can be locked, and removes what dead
 * runs left. RunToken creates and locks a token under a random id, and removeLeftovers tries the
 * lock of each token it finds before it touches the stage files with that id. Private directories
 * carry their own lock and are handled after the stage files.
 */
#include "unpack/leftovers.h"

#include <cerrno>
#include <map>
#include <string>

#include "platform/random_bytes.h"
#include "platform/system_error.h"
#include "unpack/mail_names.h"

namespace pelna::unpack {

std::string randomHex() {
  unsigned long long r = 0;
  if (!randomBytes(&r, sizeof r)) return "";
  return maildir::hex16(r);
}

RunToken::~RunToken() {
  if (!lock_) return;
  // The name goes while the lock is still held, so no cleanup can lock the token in between.
  locks_.removeFile(maildir::tokenName(id_));
  lock_.reset();
}

bool RunToken::take(std::string& why) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string id = randomHex();
    if (id.empty()) {
      why = "cannot name a token of its own: no random bytes from the system";
      return false;
    }
    const std::string name = maildir::tokenName(id);
    if (const int error = locks_.createEmpty(name); error != 0) {
      if (error == EEXIST) continue;
      why = "cannot create " + name + ": " + systemErrorText(error);
      return false;
    }
    int error = 0;
    lock_ = locks_.lock(name, error);
    if (lock_) {
      // Set only once the lock is held, so id() stays empty until take has succeeded.
      id_ = id;
      return true;
    }
    // A cleanup took it between its creation and our lock: another id.
  }
  why = "cannot lock a token of its own in the current directory";
  return false;
}

void removeLeftovers(EntryLocks& locks, const std::vector<std::string>& names, const std::string& tmpdir) {
  std::map<std::string, std::vector<std::string>> stageFiles;  // by run id
  std::map<std::string, bool> tokens;
  for (const std::string& name : names) {
    if (const std::string run = ownerOf(name, kStagePrefix); !run.empty()) stageFiles[run].push_back(name);
    if (const std::string run = tokenOwner(name); !run.empty()) tokens[run] = true;
  }
  // A token without stage files gets an empty list, so that the loop below visits it too.
  for (const auto& [run, there] : tokens) stageFiles.try_emplace(run);
  for (const auto& [run, files] : stageFiles) {
    const std::string token = maildir::tokenName(run);
    std::unique_ptr<EntryLock> held;
    // With no token listed there is no lock to ask for, and the stage files go at once.
    if (tokens.count(run) != 0) {
      int error = 0;
      held = locks.lock(token, error);
      if (!held) continue;  // its run lives (or the token is no file of ours)
    }
    for (const std::string& name : files) {
      if (locks.kindOf(name) == PathKind::regularFile) locks.removeFile(name);
    }
    // A directory can be locked as well, but only a regular file is removed as a token.
    if (held && held->isRegularFile()) locks.removeFile(token);
  }
  std::vector<std::string> candidates;
  for (const std::string& name : locks.namesIn(tmpdir)) {
    if (!ownerOf(name, kPrivatePrefix).empty()) candidates.push_back(tmpdir + "/" + name);
  }
  for (const std::string& path : candidates) {
    if (locks.kindOf(path) != PathKind::ownDirectory) continue;
    int error = 0;
    // Held until the end of this turn, so the tree is removed under its lock.
    const std::unique_ptr<EntryLock> held = locks.lock(path, error);
    if (!held) continue;
    locks.removeTree(path);
  }
}

}  // namespace pelna::unpack
