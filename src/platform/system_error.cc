/*
 * Words a failure by its system error number, or by its failure number when that is 0.
 */
#include "platform/system_error.h"

#include <cstring>

namespace pelna {

std::string systemErrorText(int err) { return std::strerror(err); }

std::string failureCause(const Failure& failure) {
  return failure.systemError != 0 ? systemErrorText(failure.systemError) : failureText(failure.failureNumber);
}

}  // namespace pelna
