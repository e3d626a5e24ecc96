#pragma once
// pelna-unpack's run: the inbound patterns expanded, every mail bundle read on the
// threads the process may use, and its packets placed in the current directory in the
// order of the bundles.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "unpack/extraction.h"

namespace pelna::unpack {

/// One run over the patterns in the current directory: the journal and leftovers settled,
/// the bundles read and placed; each line for standard error goes to `say`. 0 when every
/// bundle was unpacked, else 1; 128 plus the signal when one stopped it.
int unpackRun(const std::vector<std::string>& patterns, const RunSettings& settings,
              const std::function<void(const std::string&)>& say);

/// The threads a run uses for `bundles`: one a bundle, at most one a core the process may
/// use and at most 32.
std::size_t threadsFor(std::size_t bundles);

}  // namespace pelna::unpack
