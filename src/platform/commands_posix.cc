#include "platform/commands_posix.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "dos/failure.h"
#include "dos/path_parts.h"
#include "platform/names_posix.h"
#include "platform/process.h"
#include "platform/lock_handoff.h"

namespace pelna {

namespace {

// The directory of the running program, with its separator: from /proc, else from its
// argument 0 (a path, or a name on PATH); empty when neither tells.
std::string programDirectory(const std::string& self) {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    const std::string path(exe, static_cast<std::size_t>(n));
    return pathPrefix(path);
  }
  if (self.find('/') != std::string::npos) return pathPrefix(self);
  if (self.empty()) return "";
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view part = dirs.substr(0, colon);
    const std::string dir(part.empty() ? std::string_view(".") : part);
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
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
  distrustDirectoryListings();
  const std::string program = interpreterPath();
  console_.flush();
  int err = 0;
  // The run lock goes to the interpreter, and through it to the unpack command, which
  // finds it by kRunLockVariable: one unpacker per mail directory, pelna's own included.
  ProcessSetup setup;
  std::vector<std::string> environment;
  if (lock_ >= 0) pelna::handDownLock(lock_, setup, environment);
  const int pid = startProcess({program, "/C", line}, setup, err);
  if (pid < 0) {
    console_.logLine("pelna: cannot start the command interpreter " + program + ": " + std::strerror(err));
    raiseFailure(err == ENOMEM ? kOutOfMemory : kIllegalFunctionCall, "cannot start " + program);
  }
  return waitForProcess(pid);
}

}  // namespace pelna
