#pragma once
// The text functions of the system: 1-based positions, counts that fail when negative.

#include <string_view>

#include "dos/text.h"

namespace pelna {

/// The first n bytes of t (all of it when n >= its length); fails with 5 when n < 0.
Text firstChars(std::string_view t, long n);
/// The last n bytes of t; fails with 5 when n < 0.
Text lastChars(std::string_view t, long n);
/// Up to n bytes of t from 1-based position p; fails with 5 when p < 1 or n < 0.
Text middleChars(std::string_view t, long p, long n);
/// 1-based position of pattern in t at or after start, 0 when absent; fails with 5 when start < 1.
long findText(std::string_view t, std::string_view pattern, long start);
/// n copies of the low 8 bits of c; fails with 5 when n < 0.
Text repeatChar(long n, int c);
/// t with a-z made A-Z; every other byte unchanged.
Text upperCase(std::string_view t);

}  // namespace pelna
