#include "unpack/stage_file.h"

#include <atomic>
#include <cerrno>

#include "dos/failure.h"
#include "platform/platform_posix.h"
#include "platform/stage_files.h"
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

bool linkable() { return procDescriptorsSeen(); }

// O_TMPFILE is refused once for the directory: named stage files from then on.
std::atomic<bool> unnamedRefused{false};

}  // namespace

LinkFallback afterDescriptorLink(int error) {
  if (error == EEXIST) return LinkFallback::nameTaken;
  if (error == ENOENT || error == EPERM) return LinkFallback::throughProc;
  return LinkFallback::failure;
}

int openUnnamedStage() {
  if (unnamedRefused || !linkable() || unnamedOpen >= mostUnnamed()) return -1;
  const int fd = openUnnamedFile();
  if (fd < 0) {
    if (refusesUnnamed(errno)) unnamedRefused = true;
    return -1;
  }
  if (!adoptUnnamedStage(fd)) {
    closeDescriptor(fd);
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

std::optional<dev_t> stageDevice() { return currentDirectoryDevice(); }

void discardStage(StagedPacket& p) {
  if (p.fd >= 0) {
    closeDescriptor(p.fd);
    p.fd = -1;
    --unnamedOpen;
  } else if (!p.stage.empty()) {
    removeNamedFile(p.stage);
  }
}

bool linkUnnamedStage(const StagedPacket& p, const std::string& name) {
  if (!byDescriptorFails) {
    if (linkByDescriptor(p.fd, name) == 0) return true;
    const int error = errno;
    switch (afterDescriptorLink(error)) {
      case LinkFallback::nameTaken:
        return false;
      case LinkFallback::failure:
        raiseSystemFailure(error, "placing " + name);
      case LinkFallback::throughProc:
        break;
    }
    byDescriptorFails = true;
  }
  if (linkThroughProc(p.fd, name) == 0) return true;
  if (errno == EEXIST) return false;
  raiseSystemFailure(errno, "placing " + name);
}

std::optional<FileFacts> unnamedStageFacts(const StagedPacket& p) { return descriptorFacts(p.fd); }

}  // namespace pelna::unpack
