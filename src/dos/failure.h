#pragma once
// Failures: every operation that cannot do its job raises one, carrying its failure number.

#include <stdexcept>
#include <string>

namespace pelna {

/// The failure numbers, named; each has its number as its value.
enum FailureNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kTypeMismatch = 13,
  kOutOfStringSpace = 14,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

/// A failure raised by any operation; the armed trap of the run handles it.
struct Failure : std::runtime_error {
  Failure(int number, std::string where, int systemError = 0);
  int failureNumber;
  std::string where;    ///< Which operation raised it, for the failure report.
  int systemError = 0;  ///< The system's error number (errno) behind it; 0 when none.
};

/// Raises the failure `number`; `where` names the operation that failed.
[[noreturn]] void raiseFailure(int number, const std::string& where);

/// Raises the failure for the system's error `err` (its failureFromErrno), carrying `err`.
[[noreturn]] void raiseSystemFailure(int err, const std::string& where, int notFound = kFileNotFound);

/// The failure report's text for a failure number ("Illegal function call" for 5 ...).
std::string failureText(int number);

/// Failure number for an errno value met while opening, reading, writing or deleting.
int failureFromErrno(int err, int notFound = kFileNotFound);

}  // namespace pelna
