/*
 * Cuts CP437 texts and converts them for a terminal or XML; cutting has to come first, while a
 * byte is still one character.
 */
#include "stats/tag_text.h"

#include <langinfo.h>

#include <cstring>

#include "dos/cp437.h"

namespace pelna {

Text shownTag(const Text& cp437) {
  if (cp437.size() <= kShownTagLength) return cp437;
  const std::size_t mark = std::strlen(kCutMark);
  // 81 characters become 77 and the three dots.
  return cp437.substr(0, kShownTagLength - mark) + kCutMark;
}

Terminal terminalOfLocale() {
  // Reads the current locale, so setlocale must have run before.
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0) ? Terminal::utf8
                                                                                               : Terminal::ascii;
}

std::string terminalText(const Text& cp437, Terminal terminal) {
  return terminal == Terminal::utf8 ? cp437ToUtf8(cp437) : plainAscii(cp437);
}

std::string xmlText(const Text& cp437) {
  std::string out;
  for (const char c : cp437) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      // Control bytes, which XML mostly forbids, go out as their glyphs.
      default: out += cp437Glyph(static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace pelna
