/*
 * Asks the system afresh on each call and keeps nothing between calls. An entry's facts come
 * through one conversion, whether it is reached by path or inside an open directory. Links are
 * followed only in the directory test and by glob.
 */
#include "platform/inbound_listing_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_posix.h"

namespace pelna {

namespace {

InboundEntry listedFrom(const struct stat& st) { return {factsFromStatus(st), st.st_ctim.tv_sec}; }

}  // namespace

bool PosixInboundListing::isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int PosixInboundListing::eachName(const std::string& directory,
                                  const std::function<void(const char*, const Look&)>& each) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return errno;
  int err = 0;
  for (;;) {
    // A null from readdir means the end or an error, and only errno tells which; the callback may
    // have changed it since the last turn.
    errno = 0;
    const struct dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    // Looked at in the open directory: its path is not walked again for each name.
    const Look look = [&]() -> std::optional<InboundEntry> {
      struct stat st {};
      if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
      return listedFrom(st);
    };
    // The look borrows the open directory and the current entry, so it must be used before this
    // callback returns, never kept.
    each(entry->d_name, look);
  }
  ::closedir(listing);
  return err;
}

bool PosixInboundListing::glob(const std::string& pattern, std::vector<std::string>& paths, int& error) {
  glob_t g{};
  const int found = ::glob(pattern.c_str(), GLOB_ERR, nullptr, &g);
  if (found == GLOB_ABORTED) {
    error = errno;
  } else if (found == 0) {
    // A pattern without matches skips this and still returns true, with paths as it was.
    for (std::size_t i = 0; i < g.gl_pathc; ++i) paths.emplace_back(g.gl_pathv[i]);
  }
  ::globfree(&g);
  return found != GLOB_ABORTED;
}

std::optional<InboundEntry> PosixInboundListing::lookAt(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return listedFrom(st);
}

}  // namespace pelna
