#include "dos/dos_name.h"

#include <cstring>

#include "dos/failure.h"

namespace pelna {

void checkDosName(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    raiseFailure(68, "drive letter in " + std::string(name));
  }
  if (name.size() > 128) raiseFailure(64, "name longer than 128 characters");
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c >= 127 || std::strchr("\"+,:;<=>[]|", c) != nullptr) {
      raiseFailure(64, "bad file name " + std::string(name));
    }
  }
  for (const std::string& part : splitPath(name)) {
    if (part == "." || part == "..") continue;
    const auto first = part.find('.');
    if (first != std::string::npos && part.find('.', first + 1) != std::string::npos) {
      raiseFailure(64, "bad file name " + std::string(name));
    }
  }
}

std::vector<std::string> splitPath(std::string_view name) {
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

bool allowedInShortName(unsigned char c) {
  if (c <= 32 || c >= 127) return false;
  return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

void template8dot3(std::string_view pattern, char (&out)[11]) {
  std::memset(out, ' ', sizeof out);
  const auto dot = pattern.find('.');
  const std::string_view base = pattern.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : pattern.substr(dot + 1);
  auto fill = [](std::string_view from, char* to, std::size_t width) {
    for (std::size_t i = 0, k = 0; k < width && i < from.size(); ++i, ++k) {
      if (from[i] == '*') {
        for (; k < width; ++k) to[k] = '?';
        return;
      }
      to[k] = from[i];
    }
  };
  fill(base, out, 8);
  fill(ext, out + 8, 3);
}

}  // namespace

bool hasShortForm(std::string_view name) {
  const auto dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  for (char c : base) {
    if (!allowedInShortName(static_cast<unsigned char>(c))) return false;
  }
  for (char c : ext) {
    if (!allowedInShortName(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

ShortName shortName(std::string_view name) {
  const auto dot = name.find('.');
  ShortName s;
  s.base = foldCase(name.substr(0, dot));
  if (dot != std::string_view::npos) s.extension = foldCase(name.substr(dot + 1));
  return s;
}

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  if (!hasShortForm(name)) return false;
  char want[11], have[11];
  template8dot3(foldCase(pattern), want);
  template8dot3(foldCase(name), have);
  for (int i = 0; i < 11; ++i) {
    if (want[i] != '?' && want[i] != have[i]) return false;
  }
  return true;
}

bool hasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

std::string foldCase(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string lowerCase(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace pelna
