#pragma once
// Texts: CP437 byte strings of at most 32,767 bytes, and their growth within that limit.

#include <cstddef>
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

}  // namespace pelna
