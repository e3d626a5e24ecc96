#pragma once
// The unpacker's own small files in the mail directory on the platform's file system: read
// whole, removed, and its failures said in the system's words.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "dos/failure.h"
#include "platform/platform.h"
#include "platform/system_error.h"
#include "platform/whole_file.h"

namespace pelna::unpack {

/// Raises `failure` again with `where` for its own: the sentence pelna-unpack says of it.
[[noreturn]] void raiseAgain(const Failure& failure, const std::string& where);

/// Removes the file `name` when it is there; raises a failure saying "cannot remove NAME:
/// WHY" when it is refused.
void removeIfThere(ExactFileSystem& files, const std::string& name);

/// Removes `name` where it can, for a file whose staying harms nothing (the next run
/// removes it or folds it in again); true when it is gone.
bool tidyAway(ExactFileSystem& files, const std::string& name);

}  // namespace pelna::unpack
