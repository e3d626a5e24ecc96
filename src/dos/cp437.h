#pragma once
// Code page 437 shown on a UTF-8 terminal: every byte is one visible character.

#include <string>
#include <string_view>

namespace pelna {

/// The UTF-8 form of the CP437 character of `byte` (0 is a blank, 1-31 and 127 glyphs).
std::string_view cp437Glyph(unsigned char byte);
/// Every byte of a CP437 text as its UTF-8 character.
std::string cp437ToUtf8(std::string_view text);
/// A CP437 text for a stored message: control bytes (0-31, 127) as '?', the rest kept, so
/// that no part of it can be read as a kludge or a terminal's control sequence.
std::string plainCp437(std::string_view cp437);
/// A text as printable ASCII: every other byte (0-31, 127 and past ASCII) as '?', one byte
/// for one, for a terminal that shows ASCII alone or a line of remote bytes on a log.
std::string plainAscii(std::string_view text);

}  // namespace pelna
