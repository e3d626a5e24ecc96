/*
 * Builds the names of a run's token, stage files and private directories, and reads the run id
 * back only from names of exactly those forms.
 */
#include "maildir/private_names.h"

#include <cstdio>

namespace pelna::maildir {

namespace {

constexpr std::size_t kIdDigits = 16;

bool isLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string hex16(std::uint64_t bits) {
  // One byte more than the digits, for snprintf's null.
  char hex[kIdDigits + 1];
  // Zero padding gives a fixed length, which the readers below insist on: 0xabc becomes thirteen
  // zeros and abc.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
  return hex;
}

std::string tokenName(std::string_view run) { return std::string(kStagePrefix).append(run); }

std::string stageName(std::string_view run, std::string_view random) {
  return std::string(kStagePrefix).append(run).append(".").append(random);
}

std::string privateName(std::string_view run, std::string_view random) {
  return std::string(kPrivatePrefix).append(run).append(".").append(random);
}

std::string ownerOf(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return "";
  name.remove_prefix(prefix.size());
  // After the prefix 16 + 1 + 16 = 33 characters must remain; the size is checked before the dot's
  // position is read. A token has only 16 left, so it is never taken for a stage file.
  if (name.size() != 2 * kIdDigits + 1 || name[kIdDigits] != '.') return "";
  if (!isLowerHex(name.substr(0, kIdDigits)) || !isLowerHex(name.substr(kIdDigits + 1))) return "";
  return std::string(name.substr(0, kIdDigits));
}

std::string tokenOwner(std::string_view name) {
  if (!name.starts_with(kStagePrefix)) return "";
  name.remove_prefix(kStagePrefix.size());
  if (name.size() != kIdDigits || !isLowerHex(name)) return "";
  return std::string(name);
}

}  // namespace pelna::maildir
