#pragma once
// Failures: every operation that cannot do its job raises one, carrying its failure number.

#include <stdexcept>
#include <string>

namespace pelna {

/// A failure raised by any operation; the armed trap of the run handles it.
struct Failure : std::runtime_error {
  Failure(int number, std::string where);
  int failureNumber;
  std::string where;  ///< Which operation raised it, for the failure report.
};

/// Raises the failure `number`; `where` names the operation that failed.
[[noreturn]] void raiseFailure(int number, const std::string& where);

/// The failure report's text for a failure number ("Illegal function call" for 5 ...).
std::string failureText(int number);

/// Failure number for an errno value met while opening, reading, writing or deleting.
int failureFromErrno(int err, int notFound = 53);

}  // namespace pelna
