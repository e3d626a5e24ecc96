#pragma once
// Reading numbers: a numeric text's value, as the system's number reader takes it, and its
// rounding to the integer forms.

#include <cstdint>
#include <optional>
#include <string_view>

#include "dos/text.h"

namespace pelna {

/// The value of a numeric text, read as the system's number reader does; fails with 6 or 13.
double numericValue(std::string_view t);
/// Rounds to nearest, ties to even; fails with 6 outside -32,768 to 32,767.
std::int16_t toInt16(double x);
/// toInt16(numericValue(t)), or nothing where either of them would fail.
std::optional<std::int16_t> int16IfReadable(std::string_view t);

}  // namespace pelna
