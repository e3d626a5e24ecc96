#pragma once
// Removing many files at once: a file's pages are freed after its entry is gone, outside
// the directory's lock, so several threads share the work where there is much of it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/failure.h"

namespace pelna {

/// Calls `remove` on each of `identities` (Linux paths), on several threads when there are
/// many files or megabytes of pages to free, else one after the other; for each, the
/// Failure that refused it, or nothing when it went. Any other exception is raised again.
std::vector<std::optional<Failure>> removeOnThreads(const std::vector<std::string>& identities,
                                                    const std::function<void(const std::string&)>& remove);

}  // namespace pelna
