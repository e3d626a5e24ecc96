/*
 * Gives failures their numbers and texts and throws them as one exception type. Failures found by
 * the program itself are raised by number, while errno values are first mapped to such a number
 * and kept in the exception beside it.
 */
#include "dos/failure.h"

#include <cerrno>

namespace pelna {

// The exception's message is the bare failure text; the place and the errno value are held
// separately, so a handler that prints only what() does not show them.
Failure::Failure(int number, std::string w, int err)
    : std::runtime_error(failureText(number)), failureNumber(number), where(std::move(w)), systemError(err) {}

void raiseFailure(int number, const std::string& where) { throw Failure(number, where); }

void raiseSystemFailure(int err, const std::string& where, int notFound) {
  throw Failure(failureFromErrno(err, notFound), where, err);
}

std::string failureText(int number) {
  switch (number) {
    case kIllegalFunctionCall: return "Illegal function call";
    case kOverflow: return "Overflow";
    case kOutOfMemory: return "Out of memory";
    case kTypeMismatch: return "Type mismatch";
    case kOutOfStringSpace: return "Out of string space";
    case kBadFileNameOrNumber: return "Bad file name or number";
    case kFileNotFound: return "File not found";
    case kBadFileMode: return "Bad file mode";
    case kFileAlreadyOpen: return "File already open";
    case kDeviceIoError: return "Device I/O error";
    case kFileAlreadyExists: return "File already exists";
    case kDiskFull: return "Disk full";
    case kInputPastEndOfFile: return "Input past end of file";
    case kBadRecordNumber: return "Bad record number";
    case kBadFileName: return "Bad file name";
    case kTooManyFiles: return "Too many files";
    case kDeviceUnavailable: return "Device unavailable";
    case kPermissionDenied: return "Permission denied";
    case kDiskNotReady: return "Disk not ready";
    case kDiskMediaError: return "Disk-media error";
    case kPathFileAccessError: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    // Numbers without a text of their own still get a message, so this never fails.
    default: return "Unprintable error";
  }
}

int failureFromErrno(int err, int notFound) {
  switch (err) {
    // ENOENT does not say whether the file or a directory on the way to it is missing, so the
    // caller chooses the number for it.
    case ENOENT: return notFound;
    case ENOTDIR: return kPathNotFound;
    case ENAMETOOLONG: return kBadFileName;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
    // On Linux, EAGAIN is also what a non-blocking lock attempt reports when another process holds
    // the lock.
    case ENOLCK: return kPermissionDenied;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    // Refused access (EACCES, EPERM) lands here and not under kPermissionDenied, which covers
    // busy, locked and read-only cases.
    case ELOOP: return kPathFileAccessError;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case ENOMEM: return kOutOfMemory;
    case ENXIO:
    case ENODEV: return kDeviceUnavailable;
    case EIO: return kDeviceIoError;
    default: return kDeviceIoError;
  }
}

}  // namespace pelna
