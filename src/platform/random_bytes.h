#pragma once
// Random bytes from the system, for names no other process can guess.

#include <cstddef>

namespace pelna {

/// Fills the n bytes at `into` from getrandom; false when the system gives none after a few
/// tries (interrupted or short reads are tried again), never a wait without end.
bool randomBytes(void* into, std::size_t n);

}  // namespace pelna
