#pragma once
// pelna-unpack's command line: its options, usage and version, the settings read from the
// environment, and the mail directory's lock taken before the run.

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

}  // namespace pelna::unpack
