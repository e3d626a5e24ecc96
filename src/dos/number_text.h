#pragma once
// The forms a number is written in: its display text, as the screen and the report show it,
// and the two bytes of a 16-bit word.

#include <cstdint>

#include "dos/text.h"

namespace pelna {

/// The text form of a single-precision real: sign position, 7 significant digits.
Text numberText(float x);
/// The text form of a 32-bit integer: sign position and every digit.
Text numberText(std::int32_t x);
/// `numberText(x)` followed by one blank: a number as an item of a screen line.
Text numberItemText(float x);
Text numberItemText(std::int32_t x);

/// The two bytes of n, low byte first.
Text int16Bytes(std::int16_t n);
/// A whole number with a comma between each three digits: 1234567 gives "1,234,567".
Text withSeparators(unsigned long long n);

}  // namespace pelna
