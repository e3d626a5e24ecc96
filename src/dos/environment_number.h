#pragma once
// The one rule for a whole number given in an environment value (PELNA_LOCK_WAIT,
// PELNA_HISTORY_WAIT, PELNA_UNPACK_LIMIT_MB and the others).

#include <cstdint>
#include <optional>

namespace pelna {

/// The whole number `value` spells in decimal digits alone: `fallback` when it is unset or
/// empty; nothing when it holds any other byte (a sign, a blank, a unit) or passes `most`.
std::optional<std::uint64_t> environmentNumber(const char* value, std::uint64_t fallback, std::uint64_t most);

}  // namespace pelna
