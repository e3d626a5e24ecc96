#pragma once
// A rename that never replaces an entry already there, also on file systems that refuse
// renameat2's RENAME_NOREPLACE.

#include <string>

namespace pelna {

/// Renames `from` to `to` unless `to` is there (renameat2's RENAME_NOREPLACE, or a link
/// and an unlink where the file system refuses that flag): 0, or the system's error
/// (EEXIST when `to` is there).
int renameNoReplaceAt(const std::string& from, const std::string& to);
/// For tests: RENAME_NOREPLACE is refused with `error` as a file system without it refuses
/// it (0: as the system answers).
void refuseRenameNoReplaceForTests(int error);

}  // namespace pelna
