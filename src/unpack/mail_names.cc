#include "unpack/mail_names.h"

#include <cctype>

#include "dos/dos_name.h"

namespace pelna::unpack {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isAlnum(char c) { return (c >= '0' && c <= '9') || (lower(c) >= 'a' && lower(c) <= 'z'); }

}  // namespace

bool isPacketName(std::string_view base) {
  if (base.size() < 4) return false;
  const std::string_view ext = base.substr(base.size() - 4);
  return ext[0] == '.' && lower(ext[1]) == 'p' && lower(ext[2]) == 'k' && lower(ext[3]) == 't';
}

bool isMailName(std::string_view base) {
  if (isPacketName(base)) return true;
  if (base.size() != 12 || base[8] != '.') return false;
  for (int i = 0; i < 8; ++i) {
    if (!isHex(base[i])) return false;
  }
  if (!isAlnum(base[9]) || !isAlnum(base[10]) || !isAlnum(base[11])) return false;
  const std::string day{lower(base[9]), lower(base[10])};
  for (const char* d : {"mo", "tu", "we", "th", "fr", "sa", "su"}) {
    if (day == d) return true;
  }
  return false;
}

bool isSetAsideName(std::string_view base) {
  if (base.size() <= 4 || base[base.size() - 4] != '.' || lower(base[base.size() - 3]) != 'b' ||
      lower(base[base.size() - 2]) != 'a') {
    return false;
  }
  const char last = lower(base[base.size() - 1]);
  return (last == 'd' || last == 'k') && isMailName(base.substr(0, base.size() - 4));
}

bool isPlainPacketName(std::string_view name) {
  if (!isPacketName(name) || name.substr(name.size() - 4) != ".pkt") return false;
  const std::string_view base = name.substr(0, name.size() - 4);
  if (base.empty() || base.size() > 8) return false;
  for (char c : base) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  return true;
}

std::string placedName(std::string_view entry) {
  const auto slash = entry.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
  const std::string name = lowerCase(base);
  return isPlainPacketName(name) ? name : std::string();
}

std::string shown(std::string_view name) {
  const bool cut = name.size() > kShownBytes;
  if (cut) name = name.substr(0, kShownBytes);
  std::string s;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    s.push_back(u >= 32 && u < 127 ? c : '?');
  }
  if (cut) s += kCutMark;
  return s;
}

std::string shownPath(std::string_view path) {
  std::string s;
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    s.push_back(u >= 32 && u < 127 ? c : '?');
  }
  return s;
}

std::string ownerOf(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return "";
  name.remove_prefix(prefix.size());
  if (name.size() != 33 || name[16] != '.') return "";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i != 16 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
  }
  return std::string(name.substr(0, 16));
}

std::string tokenOwner(std::string_view name) {
  if (name.substr(0, kStagePrefix.size()) != kStagePrefix) return "";
  name.remove_prefix(kStagePrefix.size());
  if (name.size() != 16) return "";
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
  }
  return std::string(name);
}

}  // namespace pelna::unpack
