#pragma once
// The dispatch of each bundle to its reader: a bare packet read as it is, an archive read
// in a reader process of this program, in-process, or by its external tool.

#include <cstddef>
#include <string>
#include <vector>

#include "unpack/counted_bundles.h"
#include "unpack/extraction.h"
#include "unpack/inbound_patterns.h"
#include "unpack/reader_process.h"
#include "unpack/schedule.h"

namespace pelna::unpack {

/// What the line that names a bundle counted by earlier passes says of it.
inline constexpr const char* kCountedEarlier = "counted by an earlier pass, not unpacked again";

/// The result of bundle `path` left alone as counted by earlier passes: named with
/// `verbose`, else only counted in the run's one line.
BundleResult countedEarlierResult(const std::string& path, bool verbose);

/// What the readers learn of each bundle besides its result: its key, from the file read.
struct Keys {
  explicit Keys(std::size_t n) : of(n), read(n) {}
  std::vector<std::string> of;  ///< written by the reader before it finishes the bundle
  std::vector<std::string> read;  ///< the listedFacts of the file its key was read from
};

/// What the run knows of earlier passes: the bundles they counted, and whether to unpack
/// those again all the same.
struct Earlier {
  const CountedBundles& counted;
  bool recount;
};

/// Starts `process` when `item` looks like a bundle for libarchive (by its first bytes),
/// so that the reader loads before it is needed.
void startReaderFor(const Item& item, ReaderProcess& process);

/// One reader thread: takes bundles from `schedule` until none is left and finishes each
/// with its result (or gives it back when the run stopped), reading archives through
/// `process` (nullptr: in-process). While its reader reads one bundle, it opens and keys
/// the next one it may take and sends it after, so that the reader seldom waits, as long
/// as that leaves a bundle for each of the other `threads`. It takes bundle `first` first
/// when it may (the one its reader was started for).
void reader(Schedule& schedule, const std::vector<Item>& items, const RunSettings& settings, Keys& keys,
            const Earlier& earlier, ReaderProcess* process, std::size_t threads, std::size_t first);

}  // namespace pelna::unpack
