/*
 * Rewords failures and removes files, a missing one counting as removed; other refusals are raised
 * by removeIfThere and returned as false by tidyAway.
 */
#include "unpack/disk_files.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/byte_buffer.h"

namespace pelna::unpack {

void raiseAgain(const Failure& failure, const std::string& where) {
  // The old text is dropped, so callers put failureCause in `where`.
  throw Failure(failure.failureNumber, where, failure.systemError);
}

void removeIfThere(ExactFileSystem& files, const std::string& name) {
  try {
    files.remove(name);
  } catch (const Failure& failure) {
    if (failure.failureNumber == kFileNotFound) return;
    raiseAgain(failure, "cannot remove " + name + ": " + failureCause(failure));
  }
}

bool tidyAway(ExactFileSystem& files, const std::string& name) {
  try {
    files.remove(name);
    return true;
  } catch (const Failure& failure) {
    // No Failure leaves here, so save can tidy its draft while handling another.
    return failure.failureNumber == kFileNotFound;
  }
}

}  // namespace pelna::unpack
