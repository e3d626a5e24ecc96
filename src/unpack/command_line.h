#pragma once
// pelna-unpack's command line: its options, usage and version, the settings read from the
// environment, and the mail directory's lock taken before the run.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_sink.h"
#include "unpack/extraction.h"

namespace pelna::unpack {

/// The environment pelna-unpack reads, each value as its main found it (nullptr: unset).
struct UnpackEnvironment {
  const char* limitMiB = nullptr;        ///< PELNA_UNPACK_LIMIT_MB
  const char* recount = nullptr;         ///< PELNA_UNPACK_RECOUNT
  const char* keepDays = nullptr;        ///< PELNA_UNPACK_KEEP_DAYS
  const char* lockWait = nullptr;        ///< PELNA_LOCK_WAIT
  const char* memoryMiB = nullptr;       ///< PELNA_UNPACK_MEMORY_MB
  const char* cpuSeconds = nullptr;      ///< PELNA_UNPACK_CPU_SECONDS
  const char* tmpdir = nullptr;          ///< TMPDIR
  const char* lockDescriptor = nullptr;  ///< PELNA_LOCK_FD
};

/// What pelna-unpack's main gives its run.
struct UnpackSurroundings {
  UnpackEnvironment environment;
  std::string directory;  ///< the current directory, absolute ("." when it cannot be told)
  /// The reader program's path, found from the program's own place; each way that fails is
  /// said through its second argument.
  std::function<std::string(const std::function<void(const std::string&)>&)> findReader;
  TextSink& out;  ///< standard output: the help and the version
  TextSink& err;  ///< standard error: every message
};

/// Runs pelna-unpack with the arguments after the program name; the exit status (0 every
/// bundle unpacked, 1 some not, 2 a bad command line or PELNA_UNPACK_LIMIT_MB, 128 plus
/// the signal that stopped it, its stage files removed).
int runUnpacker(const std::vector<std::string>& args, const UnpackSurroundings& surroundings);

/// Takes the environment's settings into `settings` (the write limit, PELNA_UNPACK_RECOUNT,
/// the days a key is kept, then the lock's wait, the readers' limits and the temporary
/// directory, taken from `directory` when relative), checked in that order; the lock's
/// longest wait, or nothing, its one line said on `err`, at the first value out of range.
std::optional<std::chrono::milliseconds> takeEnvironment(const UnpackEnvironment& environment,
                                                         const std::string& directory, RunSettings& settings,
                                                         TextSink& err);

/// PELNA_UNPACK_LIMIT_MB's value in MiB ("" or unset: 1024); false when it is not a whole
/// number of MiB (at most 2^40).
bool parseLimit(const char* text, unsigned long long& mib);

/// PELNA_UNPACK_KEEP_DAYS's value in days ("" or unset: 30); false when it is not a whole
/// number of days (at most 1,000,000).
bool parseKeepDays(const char* text, std::uint64_t& days);

}  // namespace pelna::unpack
