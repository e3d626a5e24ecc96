#include "unpack/stage_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "dos/failure.h"
#include "platform/platform_posix.h"
#include "unpack/descriptor_budget.h"

namespace pelna::unpack {

namespace {

// Unnamed stage files open at once: each holds a descriptor until it is placed, and a
// bundle may hold thousands of entries; past the budget's share, stage files are named.
std::atomic<long> unnamedOpen{0};

long mostUnnamed() { return runDescriptorBudget().stageFiles; }

// An unnamed file is linked by its descriptor (which needs CAP_DAC_READ_SEARCH) or else
// through /proc/self/fd; without /proc, stage files are named.
std::atomic<bool> byDescriptorFails{false};

bool linkable() {
  static const bool proc = ::access("/proc/self/fd", F_OK) == 0;
  return proc;
}

// O_TMPFILE is refused once for the directory: named stage files from then on.
std::atomic<bool> unnamedRefused{false};

}  // namespace

int openUnnamedStage() {
  if (unnamedRefused || !linkable() || unnamedOpen >= mostUnnamed()) return -1;
  const int fd = ::open(".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) unnamedRefused = true;
    return -1;
  }
  if (!adoptUnnamedStage(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool readersMayStage() { return !unnamedRefused && linkable() && unnamedOpen < runDescriptorBudget().readerStageFiles; }

bool adoptUnnamedStage(int fd) {
  // The readers' sockets, the bundles and the tools hold descriptors too: past half the
  // limit, a stage file is named and closed once written, so that none of them runs out.
  if (fd >= runDescriptorBudget().stageDescriptorsBelow) return false;
  if (++unnamedOpen > mostUnnamed()) {
    --unnamedOpen;
    return false;
  }
  return true;
}

std::optional<dev_t> stageDevice() {
  struct stat st {};
  if (::stat(".", &st) != 0) return std::nullopt;
  return st.st_dev;
}

void discardStage(StagedPacket& p) {
  if (p.fd >= 0) {
    ::close(p.fd);
    p.fd = -1;
    --unnamedOpen;
  } else if (!p.stage.empty()) {
    ::unlink(p.stage.c_str());
  }
}

bool linkUnnamedStage(const StagedPacket& p, const std::string& name) {
  if (!byDescriptorFails) {
    if (::linkat(p.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    if (errno != ENOENT && errno != EPERM) raiseSystemFailure(errno, "placing " + name);
    byDescriptorFails = true;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", p.fd);
  if (::linkat(AT_FDCWD, path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == EEXIST) return false;
  raiseSystemFailure(errno, "placing " + name);
}

std::optional<FileFacts> unnamedStageFacts(const StagedPacket& p) { return descriptorFacts(p.fd); }

}  // namespace pelna::unpack
