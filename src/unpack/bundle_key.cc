#include "unpack/bundle_key.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dos/failure.h"
#include "unpack/sha256.h"

namespace pelna::unpack {

namespace {

std::string timeOf(std::int64_t seconds, long nanoseconds) {
  return std::to_string(seconds) + "." + std::to_string(nanoseconds);
}

std::string timeOf(const struct stat& st) { return timeOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); }

}  // namespace

std::string bundleKeyOf(int fd, ByteBuffer& buffer) {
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

std::string bundleKey(FileSystem& files, const std::string& path) {
  // A bundle that cannot be read has no key: its packets are kept, and its reading, later
  // in the run, says why it is not unpacked.
  try {
    const std::unique_ptr<PlatformFile> file = files.openExisting(path);
    if (!file) return "";
    const FileFacts facts = file->facts();
    if (!facts.regular) return "";
    ByteBuffer buffer(64 * 1024);
    Sha256 hash;
    std::uint64_t at = 0;
    while (at < facts.size) {
      const std::size_t n = file->readAt(at, buffer.data(), buffer.size());
      if (n == 0) return "";
      hash.update(std::string_view(buffer.data(), n));
      at += n;
    }
    return std::to_string(at) + ":" + timeOf(facts.modifiedSeconds, facts.modifiedNanoseconds) + ":" + hash.hex();
  } catch (const Failure&) {
    return "";
  }
}

std::string fileIdentity(const FileFacts& facts) {
  return std::to_string(facts.inode) + ":" + std::to_string(facts.size) + ":" +
         timeOf(facts.modifiedSeconds, facts.modifiedNanoseconds);
}

}  // namespace pelna::unpack
