#include "unpack/reader_plan.h"

#include <algorithm>

namespace pelna::unpack {

ReaderPlan planReaders(const ReaderWork& work, const DescriptorBudget& budget) {
  // More readers would cost more to start than they save, and past a few the placing of
  // many small bundles one after the other is what takes the time (the external tools'
  // bundles cost their starts, not their bytes).
  const std::uint64_t wanted = std::max<std::uint64_t>({4, 1 + work.bytes / (2 << 20), work.bundles / 200});
  const std::size_t usable = std::max<std::size_t>(1, std::min({work.cores, kMostUnpackThreads, work.bundles}));
  ReaderPlan plan;
  plan.threads = work.bundles == 0 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(usable, wanted));
  if (work.maxReaders > 0) plan.threads = std::min(plan.threads, work.maxReaders);
  plan.threads = std::min(plan.threads, budget.readers);
  plan.processes = work.inProcesses ? plan.threads : 0;
  plan.readAhead = std::max<std::size_t>(4 * plan.threads, 64);
  // Starting a reader takes a few descriptors for a moment: under a low limit, readers are
  // started one thread at a time, once the run holds what it needs.
  plan.startEarly = plan.threads <= budget.earlyStarts;
  return plan;
}

}  // namespace pelna::unpack
