#pragma once
// Texts (CP437 byte strings of at most 32,767 bytes) and the number forms of the system.

#include <cstdint>
#include <string>
#include <string_view>

namespace pelna {

/// A text: bytes read as code page 437, any value including NUL.
using Text = std::string;

/// The longest text the system holds.
inline constexpr std::size_t kTextLimit = 32767;

/// Appends `piece` to `t`; fails with 5 when the result would pass the text limit.
void appendText(Text& t, std::string_view piece);
/// Appends one byte to `t`; fails with 5 when the result would pass the text limit.
void appendByte(Text& t, char byte);
/// `a` followed by `b`; fails with 5 when the result would pass the text limit.
Text joinText(std::string_view a, std::string_view b);

/// The text form of a single-precision real: sign position, 7 significant digits.
Text numberText(float x);
/// The text form of a 32-bit integer: sign position and every digit.
Text numberText(std::int32_t x);
/// `numberText(x)` followed by one blank: a number as an item of a screen line.
Text numberItemText(float x);
Text numberItemText(std::int32_t x);

/// The value of a numeric text, read as the system's number reader does; fails with 6 or 13.
double numericValue(std::string_view t);
/// Rounds to nearest, ties to even; fails with 6 outside -32,768 to 32,767.
std::int16_t toInt16(double x);
/// As toInt16, for the 32-bit range.
std::int32_t toInt32(double x);
/// The two bytes of n, low byte first.
Text int16Bytes(std::int16_t n);

/// The 1-byte text holding byte c; fails with 5 unless 0 <= c <= 255.
Text charText(long c);
/// The code of the first byte of t; fails with 5 when t is empty.
int charCode(std::string_view t);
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

/// A reading of the local clock, to the hundredth of a second.
struct ClockReading {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

/// "mm-dd-yyyy" of a clock reading.
Text dateText(const ClockReading& now);
/// "hh:mm:ss" of a clock reading, hundredths rounded (23:59:59.50 gives 24:00:00).
Text timeText(const ClockReading& now);

}  // namespace pelna
