#pragma once
// The names a damaged packet is kept under, as tossers keep theirs: its base name with .bad,
// then .ba0 to .ba9 where that is taken.

#include <string>
#include <string_view>
#include <vector>

namespace pelna::maildir {

/// The names the packet file `name` (no directory) may be set aside as, in the order tried.
std::vector<std::string> asideNames(std::string_view name);

}  // namespace pelna::maildir
