#pragma once
// A small file of the mail directory read whole, never through a link.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace pelna {

/// The bytes of the regular file `path` as spelt, through its links (as a shell's command
/// reads a file it is named); nothing when there is none. Raises the open's or the read's
/// failure, and 75 for an entry that is no regular file (a FIFO is never waited on).
std::optional<std::string> readWholeFileFollowing(ExactFileSystem& files, const std::string& path);

/// The bytes of the regular file `name`, never through a link; nothing when there is none.
/// Raises a failure saying "cannot read NAME: WHY", "NAME is not a regular file" or, past
/// `longest` bytes, "NAME is larger than `what`".
std::optional<std::string> readWholeFile(ExactFileSystem& files, const std::string& name, std::size_t longest = SIZE_MAX,
                                         const std::string& what = "");

}  // namespace pelna
