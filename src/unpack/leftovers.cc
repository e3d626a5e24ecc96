#include "unpack/leftovers.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "unpack/mail_names.h"

namespace pelna::unpack {

bool processAlive(long pid) {
  if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) return false;
  // A killed run's unpacker may linger as a zombie where nothing reaps orphans (a container
  // whose first process is no init): it is dead all the same.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

void removeLeftovers(const std::vector<std::string>& names, const std::string& tmpdir) {
  for (const std::string& name : names) {
    const long pid = ownerOf(name, kStagePrefix);
    struct stat st {};
    if (pid > 0 && !processAlive(pid) && ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      ::unlink(name.c_str());
    }
  }
  DIR* dir = ::opendir(tmpdir.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    const long pid = ownerOf(e->d_name, kPrivatePrefix);
    if (pid <= 0 || processAlive(pid)) continue;
    const std::string path = tmpdir + "/" + e->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) stale.push_back(path);
  }
  ::closedir(dir);
  for (const std::string& path : stale) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

}  // namespace pelna::unpack
