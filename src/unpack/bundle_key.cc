#include "unpack/bundle_key.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "dos/failure.h"
#include "maildir/journal_line.h"
#include "platform/bundle_descriptor.h"
#include "unpack/sha256.h"

namespace pelna::unpack {

namespace {

std::string timeOf(std::int64_t seconds, long nanoseconds) {
  return std::to_string(seconds) + "." + std::to_string(nanoseconds);
}

std::string stemOf(std::uint64_t size, std::int64_t seconds, long nanoseconds) {
  return std::to_string(size) + ":" + timeOf(seconds, nanoseconds) + ":";
}

// The key of a file of `size` bytes and this time, whose bytes `readAt` gives (0 once they
// end or cannot be read): "" when they end before `size`.
std::string keyOf(std::uint64_t size, std::int64_t seconds, long nanoseconds, ByteBuffer& buffer,
                  const std::function<std::size_t(std::uint64_t, char*, std::size_t)>& readAt) {
  if (buffer.empty()) buffer.resize(64 * 1024);
  Sha256 hash;
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t n = readAt(at, buffer.data(), buffer.size());
    if (n == 0) return "";
    hash.update(std::string_view(buffer.data(), n));
    at += n;
  }
  return stemOf(size, seconds, nanoseconds) + hash.hex();
}

}  // namespace

std::string bundleKeyOf(int fd, ByteBuffer& buffer) {
  const std::optional<FileFacts> facts = bundleFacts(fd);
  if (!facts || !facts->regular) return "";
  return keyOf(facts->size, facts->modifiedSeconds, facts->modifiedNanoseconds, buffer,
               [fd](std::uint64_t at, char* into, std::size_t n) -> std::size_t {
                 const long long got = readBundleAt(fd, at, into, n);
                 return got > 0 ? static_cast<std::size_t>(got) : 0;
               });
}

std::string bundleKeyStem(const struct stat& st) {
  return stemOf(static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::string bundleKeyStem(const FileFacts& facts) {
  return stemOf(facts.size, facts.modifiedSeconds, facts.modifiedNanoseconds);
}

std::string listedFacts(const struct stat& st) {
  return maildir::fileIdentityText(st.st_ino, static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::string bundleKey(ExactFileSystem& files, const std::string& path) {
  // A bundle that cannot be read has no key: its packets are kept, and its reading, later
  // in the run, says why it is not unpacked.
  try {
    const std::unique_ptr<PlatformFile> file = files.openExisting(path);
    if (!file) return "";
    const FileFacts facts = file->facts();
    if (!facts.regular) return "";
    ByteBuffer buffer;
    return keyOf(facts.size, facts.modifiedSeconds, facts.modifiedNanoseconds, buffer,
                 [&](std::uint64_t at, char* into, std::size_t n) { return file->readAt(at, into, n); });
  } catch (const Failure&) {
    return "";
  }
}

std::string fileIdentity(const FileFacts& facts) {
  return maildir::fileIdentityText(facts.inode, facts.size, facts.modifiedSeconds, facts.modifiedNanoseconds);
}

}  // namespace pelna::unpack
