#pragma once
// The unpacker's own small files in the mail directory on the platform's file system: read
// whole, removed, and its failures said in the system's words.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "dos/failure.h"
#include "platform/platform.h"

namespace pelna::unpack {

/// The system's words for a failure ("No space left on device"), else its failure text.
std::string failureWords(const Failure& failure);

/// Raises `failure` again with `where` for its own: the sentence pelna-unpack says of it.
[[noreturn]] void raiseAgain(const Failure& failure, const std::string& where);

/// The bytes of the regular file `name`, never through a link; nothing when there is none.
/// Raises a failure saying "cannot read NAME: WHY", "NAME is not a regular file" or, past
/// `longest` bytes, "NAME is larger than `what`".
std::optional<std::string> readWholeFile(FileSystem& files, const std::string& name, std::size_t longest = SIZE_MAX,
                                         const std::string& what = "");

/// Removes the file `name` when it is there; raises a failure saying "cannot remove NAME:
/// WHY" when it is refused.
void removeIfThere(FileSystem& files, const std::string& name);

/// Removes `name` where it can, for a file whose staying harms nothing (the next run
/// removes it or folds it in again); true when it is gone.
bool tidyAway(FileSystem& files, const std::string& name);

}  // namespace pelna::unpack
