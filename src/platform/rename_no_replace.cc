#include "platform/rename_no_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace pelna {

namespace {

// renameat2's RENAME_NOREPLACE as the tests make it fail (0: as the system answers).
std::atomic<int> noReplaceRefusal{0};

}  // namespace

void refuseRenameNoReplaceForTests(int error) { noReplaceRefusal = error; }

int renameNoReplaceAt(const std::string& from, const std::string& to) {
  const int refusal = noReplaceRefusal;
  if (refusal == 0 && ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error = refusal != 0 ? refusal : errno;
  // A file system that has no RENAME_NOREPLACE (FUSE, some NFS) or a kernel without
  // renameat2: a link, which never goes over a file already there, and the old name
  // removed. A name that cannot be removed leaves the file under both: the new name stands.
  if (error != EINVAL && error != ENOSYS) return error;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace pelna
