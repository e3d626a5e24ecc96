#include "dos/failure.h"

#include <cerrno>

namespace pelna {

Failure::Failure(int number, std::string w)
    : std::runtime_error(failureText(number)), failureNumber(number), where(std::move(w)) {}

void raiseFailure(int number, const std::string& where) { throw Failure(number, where); }

std::string failureText(int number) {
  switch (number) {
    case 5: return "Illegal function call";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 13: return "Type mismatch";
    case 14: return "Out of string space";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 54: return "Bad file mode";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 58: return "File already exists";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 63: return "Bad record number";
    case 64: return "Bad file name";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 72: return "Disk-media error";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return "Unprintable error";
  }
}

int failureFromErrno(int err, int notFound) {
  switch (err) {
    case ENOENT: return notFound;
    case ENOTDIR: return 76;
    case ENAMETOOLONG: return 64;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 61;
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
    case ENOLCK: return 70;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case ELOOP: return 75;
    case EMFILE:
    case ENFILE: return 67;
    case ENOMEM: return 7;
    case ENXIO:
    case ENODEV: return 68;
    case EIO: return 57;
    default: return 57;
  }
}

}  // namespace pelna
