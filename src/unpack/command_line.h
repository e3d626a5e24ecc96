#pragma once
// pelna-unpack's command line: its options, usage and version, the settings read from the
// environment, and the mail directory's lock taken before the run.

#include <cstdint>
#include <string>
#include <vector>

namespace pelna::unpack {

/// Runs pelna-unpack with the arguments after the program name; the exit status (0 every
/// bundle unpacked, 1 some not, 2 a bad command line or PELNA_UNPACK_LIMIT_MB, 128 plus
/// the signal that stopped it, its stage files removed).
int runUnpacker(const std::vector<std::string>& args);

/// PELNA_UNPACK_LIMIT_MB's value in MiB ("" or unset: 1024); false when it is not a whole
/// number of MiB (at most 2^40).
bool parseLimit(const char* text, unsigned long long& mib);

/// PELNA_UNPACK_KEEP_DAYS's value in days ("" or unset: 30); false when it is not a whole
/// number of days (at most 1,000,000).
bool parseKeepDays(const char* text, std::uint64_t& days);

}  // namespace pelna::unpack
