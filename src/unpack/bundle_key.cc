#include "unpack/bundle_key.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "unpack/sha256.h"

namespace pelna::unpack {

namespace {

std::string timeOf(const struct stat& st) {
  return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// Consumes a run of digits (at least one, at most 20) from the front of `text`.
bool digits(std::string_view& text) {
  std::size_t n = 0;
  if (!text.empty() && text[0] == '-') ++n;  // a time before 1970
  const std::size_t first = n;
  while (n < text.size() && n < 21 && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == first || n - first > 20) return false;
  text.remove_prefix(n);
  return true;
}

bool literal(std::string_view& text, char c) {
  if (text.empty() || text[0] != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::string bundleKeyOf(int fd, std::vector<char>& buffer) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  if (buffer.empty()) buffer.resize(64 * 1024);
  Sha256 hash;
  off_t at = 0;
  while (at < st.st_size) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    at += n;
  }
  return std::to_string(at) + ":" + timeOf(st) + ":" + hash.hex();
}

std::string bundleKeyStem(const struct stat& st) { return std::to_string(st.st_size) + ":" + timeOf(st) + ":"; }

std::string bundleKey(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  std::vector<char> buffer;
  std::string key = bundleKeyOf(fd, buffer);
  ::close(fd);
  return key;
}

bool isBundleKey(std::string_view text) {
  if (!digits(text) || !literal(text, ':') || !digits(text) || !literal(text, '.') || !digits(text) ||
      !literal(text, ':') || text.size() != 64) {
    return false;
  }
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string fileIdentity(const struct stat& st) {
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + timeOf(st);
}

bool isFileIdentity(std::string_view text) {
  return digits(text) && literal(text, ':') && digits(text) && literal(text, ':') && digits(text) && literal(text, '.') &&
         digits(text) && text.empty();
}

}  // namespace pelna::unpack
