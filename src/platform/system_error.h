#pragma once
// The words of the system for one of its error numbers, for the sysop's log.

#include <string>

#include "dos/failure.h"

namespace pelna {

/// The system's words for `err` ("Permission denied").
std::string systemErrorText(int err);

/// Why a failure happened in a few words: the system's, when it gave an error number, else
/// the failure's own text.
std::string failureCause(const Failure& failure);

}  // namespace pelna
