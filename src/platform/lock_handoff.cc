/*
 * Moves one flock through a chain of programs: handDownLock in the holder, handOnLock in the
 * program between, inheritLock in the last. The lock belongs to the open file, so it lasts while a
 * copy of the descriptor stays open.
 */
#include "platform/lock_handoff.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dos/environment_number.h"
#include "dos/path_parts.h"

namespace pelna {

std::optional<std::chrono::milliseconds> lockWaitSetting(const char* setting) {
  const auto seconds = environmentNumber(setting, 600, 999999999);
  if (!seconds) return std::nullopt;
  return std::chrono::seconds(*seconds);
}

bool mayTakeHandedLock(const std::string& program) {
  return lastPathPart(program) == "pelna-unpack";
}

std::optional<int> handedLockDescriptor(const char* setting) {
  // Turned away first, because environmentNumber would answer with its default, 0, which is itself
  // a descriptor number.
  if (setting == nullptr || *setting == '\0') return std::nullopt;
  const auto descriptor = environmentNumber(setting, 0, 999999);
  if (!descriptor) return std::nullopt;
  return static_cast<int>(*descriptor);
}

void handDownLock(int descriptor, ProcessSetup& setup, std::vector<std::string>& environment) {
  // With the "=" included, a variable whose longer name merely begins the same is kept.
  const std::string prefix = std::string(kRunLockVariable) + "=";
  environment.clear();
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::string_view(*e).substr(0, prefix.size()) != prefix) environment.emplace_back(*e);
  }
  environment.push_back(prefix + std::to_string(descriptor));
  // Only the address is stored: environment must outlive the start of the program.
  setup.environment = &environment;
  setup.descriptors.emplace_back(descriptor, descriptor);
}

int handOnLock(const char* setting, const std::string& program, ProcessSetup& setup) {
  const auto fd = handedLockDescriptor(setting);
  // Setting the flag also proves the descriptor open, since fcntl fails on a closed one.
  if (!fd || ::fcntl(*fd, F_SETFD, FD_CLOEXEC) != 0) return -1;
  if (mayTakeHandedLock(program)) setup.descriptors.emplace_back(*fd, *fd);
  return *fd;
}

bool inheritLock(const char* setting, const std::string& path) {
  const auto fd = handedLockDescriptor(setting);
  if (!fd) return false;
  struct stat held {}, here {};
  // Inode numbers repeat across file systems, so the device must match too.
  if (::fstat(*fd, &held) != 0 || ::stat(path.c_str(), &here) != 0 || held.st_dev != here.st_dev ||
      held.st_ino != here.st_ino) {
    return false;
  }
  if (::flock(*fd, LOCK_EX | LOCK_NB) != 0) return false;
  ::fcntl(*fd, F_SETFD, FD_CLOEXEC);
  return true;
}

}  // namespace pelna
