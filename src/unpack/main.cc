// pelna-unpack: pelna's unpack command, `pelna-unpack /var/spool/ftn/inbound/*.*`.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/lock_handoff.h"
#include "platform/reader_location.h"
#include "platform/text_sink_posix.h"
#include "platform/time_zone.h"
#include "unpack/command_line.h"

namespace {

// The current directory, absolute; "." when it cannot be told.
std::string currentDirectory() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

}  // namespace

int main(int argc, char** argv) {
  pelna::readTimeZoneOnce();  // libarchive's readers call localtime() on several threads
  pelna::StandardOutput out;
  pelna::StandardError err;
  pelna::unpack::UnpackEnvironment environment;
  environment.limitMiB = std::getenv("PELNA_UNPACK_LIMIT_MB");
  environment.recount = std::getenv("PELNA_UNPACK_RECOUNT");
  environment.keepDays = std::getenv("PELNA_UNPACK_KEEP_DAYS");
  environment.lockWait = std::getenv(pelna::kLockWaitVariable);
  environment.memoryMiB = std::getenv("PELNA_UNPACK_MEMORY_MB");
  environment.cpuSeconds = std::getenv("PELNA_UNPACK_CPU_SECONDS");
  environment.tmpdir = std::getenv("TMPDIR");
  environment.lockDescriptor = std::getenv(pelna::kRunLockVariable);
  const std::string directory = currentDirectory();
  const pelna::unpack::UnpackSurroundings surroundings{
      environment, directory,
      [&directory](const std::function<void(const std::string&)>& say) {
        return pelna::readerProgram(directory, PELNA_READER_FROM_BIN, PELNA_READER_INSTALLED, say);
      },
      out, err};
  const int status = pelna::unpack::runUnpacker(std::vector<std::string>(argv + 1, argv + argc), surroundings);
  if (status > 128) {
    // Stopped by a signal, with everything cleaned up: end by it, as the parent expects.
    ::signal(status - 128, SIG_DFL);
    ::raise(status - 128);
  }
  return status;
}
