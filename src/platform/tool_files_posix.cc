/*
 * Does the tools' file work by path, giving errors back as values. New files and directories are
 * open to their owner alone, and copyInto, walk and openEntry do not follow a link at the end of a
 * path, while openLog does.
 */
#include "platform/tool_files_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/file_posix.h"

namespace pelna {

int PosixToolFiles::makeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno; }

void PosixToolFiles::removeDirectory(const std::string& path) { ::rmdir(path.c_str()); }

CopyOutcome PosixToolFiles::copyInto(int from, const std::string& to, char* buffer, std::size_t size) {
  CopyOutcome outcome;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    outcome.failed = CopyOutcome::Failed::opening;
    outcome.error = errno;
    return outcome;
  }
  off_t at = 0;
  for (;;) {
    // Reading by offset leaves the descriptor's own position alone, so the same descriptor can be
    // copied again from byte 0. With a 3-byte buffer, 10 bytes come as 3, 3, 3 and 1, then 0 ends
    // the loop.
    const ssize_t n = ::pread(from, buffer, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      outcome.failed = CopyOutcome::Failed::reading;
      outcome.error = errno;
      break;
    }
    if (n == 0) break;
    // A short write sets no errno, so clearing it first makes the outcome's error 0 in that case.
    errno = 0;
    if (::write(out, buffer, static_cast<std::size_t>(n)) != n) {
      outcome.failed = CopyOutcome::Failed::writing;
      outcome.error = errno;
      break;
    }
    at += n;
  }
  ::close(out);
  // Counts only blocks written whole; after a failure the partial file stays for the caller to
  // deal with.
  outcome.bytes = static_cast<std::uint64_t>(at);
  return outcome;
}

std::vector<TreeEntry> PosixToolFiles::walk(const std::string& directory, bool skipUnreadable) {
  namespace fs = std::filesystem;
  std::vector<TreeEntry> entries;
  std::error_code e;
  const auto options = skipUnreadable ? fs::directory_options::skip_permission_denied : fs::directory_options::none;
  // An error ends the loop and the entries found so far are returned, without a sign that the walk
  // was cut short.
  for (fs::recursive_directory_iterator it(directory, options, e), end; !e && it != end; it.increment(e)) {
    TreeEntry entry;
    const std::string path = it->path().string();
    // Drops the directory and its slash: "/t/out/sub/a.pkt" under "/t/out" gives "sub/a.pkt". The
    // directory must therefore come without a trailing slash.
    entry.path = path.substr(directory.size() + 1);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      entry.found = true;
      entry.regular = S_ISREG(st.st_mode);
      entry.directory = S_ISDIR(st.st_mode);
      entry.size = entry.regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::unique_ptr<PlatformFile> PosixToolFiles::openEntry(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd);
}

std::unique_ptr<PlatformFile> PosixToolFiles::openLog(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd < 0 ? nullptr : std::make_unique<PosixFile>(fd);
}

}  // namespace pelna
