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

std::string fileIdentity(const struct stat& st) {
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + timeOf(st);
}

}  // namespace pelna::unpack
