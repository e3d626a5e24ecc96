#pragma once
// Area tags and other CP437 texts made safe for where they are shown: a terminal, a stored
// message, XML. Packet bytes never reach an output as control codes.

#include <cstddef>
#include <string>

#include "dos/cp437.h"
#include "dos/text.h"

namespace pelna {

/// The most characters of a tag that a table, a chart's legend or a posted message shows.
inline constexpr std::size_t kShownTagLength = 80;
/// What ends a tag cut short (plain ASCII, the same in CP437).
inline constexpr const char* kCutMark = "...";

/// A tag as a table shows it: whole up to kShownTagLength characters, else its first
/// kShownTagLength - 3 followed by kCutMark, kShownTagLength in all.
Text shownTag(const Text& cp437);

/// How a terminal shows text.
enum class Terminal { utf8, ascii };

/// The terminal of the process's locale (LC_CTYPE as set by setlocale).
Terminal terminalOfLocale();
/// A CP437 text for the terminal: UTF-8, each byte as its CP437 character (control bytes as
/// their glyphs); ASCII, printable ASCII kept and every other byte as '?'. One column a byte.
std::string terminalText(const Text& cp437, Terminal terminal);
/// A CP437 text as UTF-8 with XML's five special characters escaped.
std::string xmlText(const Text& cp437);

}  // namespace pelna
