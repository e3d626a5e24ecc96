#pragma once
// How many readers a run of pelna-unpack uses, from its bundles, the cores and the
// descriptor budget: the threads that read bundles, the reader processes beside them, how
// far the readers may read ahead of the placing, and whether the readers start early.

#include <cstddef>
#include <cstdint>

#include "unpack/descriptor_budget.h"

namespace pelna::unpack {

/// Each bundle is read by one thread; past this many more threads only wait on the disk.
inline constexpr std::size_t kMostUnpackThreads = 32;

/// What the readers have to do, and what they may use.
struct ReaderWork {
  std::size_t bundles = 0;  ///< bundles to read (those earlier passes counted are not)
  std::uint64_t bytes = 0;  ///< their bytes
  std::size_t cores = 1;    ///< the cores the process may use
  std::size_t maxReaders = 0;  ///< at most this many readers (0: no cap)
  bool inProcesses = false;  ///< archives are read in reader processes
};

/// The readers of a run.
struct ReaderPlan {
  std::size_t threads = 0;    ///< reader threads
  std::size_t processes = 0;  ///< reader processes, one a thread when archives are read in them
  std::size_t readAhead = 0;  ///< bundles the readers may hold read and not yet placed
  bool startEarly = false;    ///< the readers start their processes before the run holds its own
};

/// The readers for `work` within `budget`: four, and one more for every 2 MiB of bundles or
/// every 200 bundles, whichever gives more; at most one a bundle, one a core, 32, the
/// caller's cap and the budget's readers; none for no bundle.
ReaderPlan planReaders(const ReaderWork& work, const DescriptorBudget& budget);

}  // namespace pelna::unpack
