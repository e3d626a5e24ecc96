#pragma once
// A packet whose scan failed is set aside and the scan goes on with the next one: a damaged
// packet is kept as .bad, as tossers do, one that cannot be read is left as it is.

#include <cstddef>

#include "dos/failure.h"
#include "run/state.h"

namespace pelna {

/// Sets aside listed packet `index`, whose scan raised `failure`: a damaged one is renamed
/// .bad (.ba0 to .ba9 where taken), unless a .bad of the same base name holds the same bytes
/// already (then it is deleted with the other packets); one that cannot be opened stays as
/// it is. Says on standard error which packet, where and what became of it, and marks the
/// run's mail as partly uncounted. The messages before the damage stay counted.
void setPacketAside(RunState& run, std::size_t index, const Failure& failure);

}  // namespace pelna
