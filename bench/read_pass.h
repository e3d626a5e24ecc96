#pragma once
// The baseline of the benchmarks: a plain pass that reads a file in 64 KiB blocks and counts
// its NUL bytes with memchr.

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace pelna::bench {

/// Reads the file at `path` through `buffer` (64 KiB) and counts its NUL bytes; `bytes`
/// grows by the bytes read.
inline long countNulsIn(const std::string& path, std::string& buffer, double& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  long nuls = 0;
  ssize_t n;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
    const char* p = buffer.data();
    const char* end = p + n;
    while ((p = static_cast<const char*>(std::memchr(p, 0, static_cast<std::size_t>(end - p)))) != nullptr) {
      ++nuls;
      ++p;
    }
    bytes += static_cast<double>(n);
  }
  ::close(fd);
  return nuls;
}

}  // namespace pelna::bench
