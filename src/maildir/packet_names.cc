/*
 * Sorts inbound names into mail and set-aside mail by their form alone, and gives a packet the
 * name it is placed under, either its own or one made from a counter.
 */
#include "maildir/packet_names.h"

#include <cctype>
#include <cstdio>

#include "dos/dos_name.h"

namespace pelna::maildir {

namespace {

constexpr std::string_view kPacketExtension = ".pkt";

// The cast matters: isxdigit is undefined for a negative char.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The bytes a placed name's base is made of: a plain subset of what DOS allows.
bool isPlainByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

}  // namespace

bool isPacketName(std::string_view base) {
  return base.size() >= kPacketExtension.size() && lowerCase(base.substr(base.size() - kPacketExtension.size())) == kPacketExtension;
}

bool isMailName(std::string_view base) {
  if (isPacketName(base)) return true;
  // The size check comes first, so the fixed positions read below exist: 0 to 7 hex, 8 the dot, 9
  // to 11 the day and its last character.
  if (base.size() != 12 || base[8] != '.') return false;
  for (int i = 0; i < 8; ++i) {
    if (!isHex(base[i])) return false;
  }
  if (!isAlnum(base[9]) || !isAlnum(base[10]) || !isAlnum(base[11])) return false;
  const std::string day = lowerCase(base.substr(9, 2));
  for (const char* d : {"mo", "tu", "we", "th", "fr", "sa", "su"}) {
    if (day == d) return true;
  }
  return false;
}

bool isSetAsideName(std::string_view base) {
  // Without this, size() - 4 would wrap around for a shorter name.
  if (base.size() <= 4) return false;
  const std::string mark = lowerCase(base.substr(base.size() - 4));
  return (mark == ".bad" || mark == ".bak") && isMailName(base.substr(0, base.size() - 4));
}

bool isPlainPacketName(std::string_view name) {
  // The ending is matched in lower case only; hasShortForm holds the base to 1 to 8 characters.
  if (!name.ends_with(kPacketExtension) || !hasShortForm(name)) return false;
  for (char c : name.substr(0, name.size() - kPacketExtension.size())) {
    if (!isPlainByte(c)) return false;
  }
  return true;
}

std::string placedName(std::string_view entry) {
  const std::string name = lowerCase(splitPath(entry).back());
  return isPlainPacketName(name) ? name : std::string();
}

std::string counterName(unsigned long n) {
  char name[32];
  // The p and seven hex digits fill the 8 columns; from 16^7 on the number takes eight digits and
  // the base becomes too long.
  std::snprintf(name, sizeof name, "p%07lx.pkt", n);
  return name;
}

}  // namespace pelna::maildir
