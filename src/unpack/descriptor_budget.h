#pragma once
// The descriptors a run of pelna-unpack may hold, shared out once from the process's soft
// limit: each holder takes its share from here, so that under a low limit none of them
// takes what the others need (a run past its limit fails its bundles with EMFILE).

#include <cstddef>

namespace pelna::unpack {

/// The shares of a descriptor limit.
struct DescriptorBudget {
  long limit = 0;  ///< the limit shared out
  /// Reader threads at most: each holds its channel, its bundle and a tool's descriptors,
  /// in the lower half of the limit (an eighth of it; at least 1).
  std::size_t readers = 1;
  /// Reader starts at once: a start holds eight descriptors for a moment (both ends of its
  /// channel, of its credit socket and of its report pipe), a quarter of the limit at most.
  long readerStarts = 1;
  /// The run's own: what it holds besides its readers (its lock, token, journal, record,
  /// listings) when readers start before it holds them.
  long runOwn = 64;
  /// Readers that may start before the run holds its own, 16 descriptors each beside it;
  /// past this many they start one thread at a time once the run holds what it needs.
  std::size_t earlyStarts = 0;
  /// Unnamed stage files open at once: a quarter of the limit, at most 4096.
  long stageFiles = 0;
  /// Readers may write unnamed files of their own while the run holds fewer than this.
  long readerStageFiles = 0;
  /// A stage file stays open only on a descriptor below this (half the limit), so that the
  /// readers' sockets, the bundles and the tools do not run out.
  long stageDescriptorsBelow = 0;
};

/// The shares of `limit` descriptors.
DescriptorBudget descriptorBudget(long limit);

/// The shares of this process's soft descriptor limit, computed at the first call.
const DescriptorBudget& runDescriptorBudget();

}  // namespace pelna::unpack
