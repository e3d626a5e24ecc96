#pragma once
// The names a damaged packet is kept under, as tossers keep theirs: its base name with .bad,
// then .ba0 to .ba9 where that is taken; past them, the next free of bad00000.bad to
// bad99999.bad, whatever its own name.

#include <string>
#include <string_view>
#include <vector>

namespace pelna::maildir {

/// The names the packet file `name` (no directory) may be set aside as, in the order tried.
std::vector<std::string> asideNames(std::string_view name);

/// The pattern of the numbered names, for a listing.
inline constexpr const char* kNumberedAsidePattern = "BAD?????.BAD";
/// The most numbered names there are.
inline constexpr long kNumberedAsideNames = 100'000;
/// The numbered name `n` (0 to kNumberedAsideNames - 1), in lower case.
std::string numberedAsideName(long n);
/// The number of a numbered name as a listing gives it (any case), or -1.
long numberOfAsideName(std::string_view name);

}  // namespace pelna::maildir
