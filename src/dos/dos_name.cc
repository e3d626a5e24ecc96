/*
 * Applies the DOS naming rules to Linux names. Names are checked as whole paths, while short forms
 * and wildcards work on a single name split at its first full stop. Matching turns both pattern
 * and name into 11 upper-case characters, 8 for the base and 3 for the extension, and compares
 * them place by place.
 */
#include "dos/dos_name.h"

#include <algorithm>
#include <cstring>

#include "dos/failure.h"
#include "dos/text.h"
#include "dos/text_functions.h"

namespace pelna {

void checkDosName(std::string_view name) {
  // The drive letter is tested first because a colon is also a bad byte: C:\FIDO gives 68, while
  // ab:c falls through to 64.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    raiseFailure(kDeviceUnavailable, "drive letter in " + std::string(name));
  }
  if (name.size() > 128) raiseFailure(kBadFileName, "name longer than 128 characters");
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // Zero bytes are refused by the range test before strchr, which would otherwise find the
    // string's own terminator. The characters * and ? pass, so patterns can be checked too.
    if (c < 32 || c >= 127 || std::strchr("\"+,:;<=>[]|", c) != nullptr) {
      raiseFailure(kBadFileName, "bad file name " + std::string(name));
    }
  }
  for (const std::string& part : splitPath(name)) {
    // These two are exempt because ".." would fail the test for a second full stop.
    if (part == "." || part == "..") continue;
    const auto first = part.find('.');
    if (first != std::string::npos && part.find('.', first + 1) != std::string::npos) {
      raiseFailure(kBadFileName, "bad file name " + std::string(name));
    }
  }
}

std::vector<std::string> splitPath(std::string_view name) {
  // Starting with one part means the result is never empty; two separators in a row give an empty
  // part between them.
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (c == '/' || c == '\\') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

namespace {

// A name's base and extension: the parts before and after its first full stop.
struct NameParts {
  std::string_view base, extension;
};

NameParts splitAtDot(std::string_view name) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool allowedInShortName(unsigned char c) {
  if (c <= 32 || c >= 127) return false;
  // The full stop is in the set so that a.b.c is refused: its extension "b.c" would pass on length
  // alone.
  return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

void template8dot3(std::string_view pattern, char (&out)[11]) {
  std::memset(out, ' ', sizeof out);
  const NameParts parts = splitAtDot(pattern);
  auto fill = [](std::string_view from, char* to, std::size_t width) {
    for (std::size_t i = 0, k = 0; k < width && i < from.size(); ++i, ++k) {
      if (from[i] == '*') {
        for (; k < width; ++k) to[k] = '?';
        return;
      }
      to[k] = from[i];
    }
  };
  fill(parts.base, out, 8);
  fill(parts.extension, out + 8, 3);
}

}  // namespace

bool hasShortForm(std::string_view name) {
  const NameParts parts = splitAtDot(name);
  if (parts.base.empty() || parts.base.size() > 8 || parts.extension.size() > 3) return false;
  for (std::string_view part : {parts.base, parts.extension}) {
    for (char c : part) {
      if (!allowedInShortName(static_cast<unsigned char>(c))) return false;
    }
  }
  return true;
}

ShortName shortName(std::string_view name) {
  const NameParts parts = splitAtDot(name);
  return {upperCase(parts.base), upperCase(parts.extension)};
}

std::string shortNameKey(std::string_view name) {
  const ShortName s = shortName(name);
  // Blanks sort below every character a short name may hold, so FOO comes before FOO1 whatever
  // their extensions. The min keeps the subtraction from wrapping when a base is longer than 8.
  return s.base + std::string(8 - std::min<std::size_t>(s.base.size(), 8), ' ') + s.extension;
}

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  // This must come first, because the template cuts long fields: longername.pkt would become
  // LONGERNAPKT and match *.PKT.
  if (!hasShortForm(name)) return false;
  char want[11], have[11];
  template8dot3(upperCase(pattern), want);
  template8dot3(upperCase(name), have);
  for (int i = 0; i < 11; ++i) {
    // A ? also matches the blank padding, so *.* accepts README. A plain * leaves the extension
    // blank and therefore rejects foo.pkt.
    if (want[i] != '?' && want[i] != have[i]) return false;
  }
  return true;
}

bool hasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

std::string lowerCase(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace pelna
