#pragma once
// The placement of the bundles' packets in the current directory, with the journal that
// names every packet placed until the run ends, and the hand-over of the bundles read to
// the counted-bundles record.

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"
#include "unpack/counted_bundles.h"
#include "unpack/extraction.h"
#include "unpack/inbound_patterns.h"
#include "unpack/journal.h"
#include "unpack/name_counter.h"

namespace pelna::unpack {

/// Places a bundle's packets (stage files in the current directory of `files`) under the
/// names `counter` gives, each listed in `journal` (with the bundle's key `bundle`) before
/// it is renamed there, never over a file already there. When one cannot be, none of them
/// stays, nor do their lines, and the failure is raised again (failureCause says why).
void place(ExactFileSystem& files, BundleResult& r, const std::string& bundle, NameCounter& counter, Journal& journal);

/// The names in the current directory (none when it cannot be read: the placement never
/// renames over a name it did not list, so it costs only the cleanup of leftovers).
std::vector<std::string> directoryNames(ExactFileSystem& files);

/// Settles the journal a run that ended early left, against the bundles among `items`, and
/// says what it did through `say`; false when a listed packet had to be left in place
/// (said); raises a failure that says so when the journal could not be settled.
bool settleJournal(ExactFileSystem& files, const std::vector<Item>& items,
                   const std::function<void(const std::string&)>& say);

/// Hands the keys of the bundles read (`keys`, one an item, "" for none) to `counted`, with
/// the listedFacts of the files they were read from (`reads`, one an item, or none): those
/// counted but no longer here are forgotten, unless an item could not be listed; raises a
/// failure that says so when the record could not be written.
void recordCounted(CountedBundles& counted, const std::vector<Item>& items, const std::vector<std::string>& keys,
                   const std::unordered_set<std::string>& setAside, const std::vector<std::string>& reads = {});

}  // namespace pelna::unpack
