#pragma once
// How many descriptors this process may hold at once.

namespace pelna {

/// The descriptors this process may hold at once: its soft RLIMIT_NOFILE, read once (1024
/// when unlimited or when it cannot be read).
long softDescriptorLimit();

}  // namespace pelna
