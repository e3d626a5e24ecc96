#pragma once
// How many cores this process may run on.

#include <cstddef>

namespace pelna {

/// The cores this process may run on (its affinity: taskset, a cgroup's cpuset), else the
/// cores the machine has; at least 1.
std::size_t coresThisProcessMayUse();

/// How many threads a job of `work` independent pieces takes: one per piece, at most one per
/// usable core and at most `cap`; at least 1.
std::size_t threadsForWork(std::size_t work, std::size_t cap);

}  // namespace pelna
