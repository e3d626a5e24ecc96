#pragma once
// The placement of the bundles' packets in the current directory, with the journal that
// names every packet placed until the run ends, and the hand-over of the bundles read to
// the counted-bundles record.

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "unpack/counted_bundles.h"
#include "unpack/extraction.h"
#include "unpack/inbound_patterns.h"
#include "unpack/journal.h"
#include "unpack/name_counter.h"

namespace pelna::unpack {

/// Places a bundle's packets under the names `counter` gives, each listed in `journal`
/// (with the bundle's key) before it is renamed there, never over a file already there;
/// false (with the reason in `why`) when one could not be, and then none of them stays.
bool place(BundleResult& r, const std::string& bundle, NameCounter& counter, Journal& journal, std::string& why);

/// The names in the current directory (none when it cannot be read).
std::vector<std::string> directoryNames();

/// Settles the journal a run that ended early left, against the bundles among `items`, and
/// says what it did through `say`; false (said) when it could not be.
bool settleJournal(const std::vector<Item>& items, const std::function<void(const std::string&)>& say);

/// Hands the keys of the bundles read (`keys`, one an item, "" for none) to `counted`:
/// those counted but no longer here are forgotten, unless an item could not be listed;
/// false (said through `say`) when the record could not be written.
bool recordCounted(CountedBundles& counted, const std::vector<Item>& items, const std::vector<std::string>& keys,
                   const std::unordered_set<std::string>& setAside, const std::function<void(const std::string&)>& say);

}  // namespace pelna::unpack
