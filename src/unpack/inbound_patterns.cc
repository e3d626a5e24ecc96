#include "unpack/inbound_patterns.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "maildir/packet_names.h"
#include "unpack/bundle_key.h"
#include "unpack/mail_names.h"

namespace pelna::unpack {

// glob(3) takes brackets too, where DOS wildcards (dos_name.h) are * and ? alone.
bool hasGlobPattern(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

void expand(const std::string& pattern, std::vector<Item>& items, std::unordered_set<std::string>& setAside,
            std::int64_t setAsideSince) {
  const auto slash = pattern.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : pattern.substr(0, slash);
  if (!hasGlobPattern(dir)) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      items.push_back({pattern, "pelna-unpack: " + shownPath(pattern) + ": the inbound directory " + shownPath(dir) +
                                    " does not exist\n"});
      return;
    }
  }
  // "inbound*.*" where inbound is a directory: PELNA.CFG's inbound line lacks its slash.
  const std::size_t stem = pattern.size() >= 3 ? pattern.size() - 3 : 0;
  if (stem > 0 && pattern.compare(stem, 3, "*.*") == 0 && pattern[stem - 1] != '/' && !hasGlobPattern(pattern.substr(0, stem))) {
    struct stat st {};
    if (::stat(pattern.substr(0, stem).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      items.push_back({pattern, "pelna-unpack: " + shownPath(pattern) + ": " + shownPath(pattern.substr(0, stem)) +
                                    " is a directory: the inbound line of PELNA.CFG must end with a slash\n"});
      return;
    }
  }
  // One name of the listing, `base`: a mail file to read, or the key stem of a bundle set
  // aside. `look` takes its lstat, `pathOf` gives its path.
  const auto take = [&](std::string_view base, const auto& look, const auto& pathOf) {
    struct stat st {};
    if (!isMailName(base)) {
      // Its rename by the tosser is its change time: set aside longer ago, it keeps no key.
      if (isSetAsideName(base) && look(st) && S_ISREG(st.st_mode) && st.st_ctim.tv_sec >= setAsideSince) {
        setAside.insert(bundleKeyStem(st));
      }
      return;
    }
    if (!look(st) || !S_ISREG(st.st_mode) || st.st_size == 0) return;
    items.push_back({pathOf(), "", static_cast<std::uint64_t>(st.st_size), listedFacts(st)});
  };
  const auto unreadable = [&](int err) {
    items.push_back({pattern, "pelna-unpack: " + shownPath(pattern) + ": the inbound directory " + shownPath(dir) +
                                  " cannot be read: " + std::strerror(err) + "\n"});
  };
  // A wildcard in the last part alone: the directory is read as it comes, one name at a
  // time, as glob(3) matches it (fnmatch, a leading dot only matched by one). Only the mail
  // files are held, in glob's order (the C locale's, byte by byte), so that an inbound where
  // a tosser left a million bundles set aside costs no million names.
  const std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (!hasGlobPattern(dir) && hasGlobPattern(last) && pattern.find_first_of("[\\") == std::string::npos && last[0] != '.') {
    const std::string prefix = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) {
      unreadable(errno);
      return;
    }
    const std::size_t first = items.size();
    int err = 0;
    for (;;) {
      errno = 0;
      const struct dirent* entry = ::readdir(listing);
      if (entry == nullptr) {
        err = errno;
        break;
      }
      if (::fnmatch(last.c_str(), entry->d_name, FNM_PERIOD) != 0) continue;
      // Looked at in the open directory: its path is not walked again for each name.
      take(
          entry->d_name, [&](struct stat& st) { return ::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0; },
          [&] { return prefix + entry->d_name; });
    }
    ::closedir(listing);
    if (err != 0) {
      // As glob(3) with GLOB_ERR: a directory that cannot be read through lists nothing.
      items.resize(first);
      unreadable(err);
      return;
    }
    std::sort(items.begin() + static_cast<std::ptrdiff_t>(first), items.end(),
              [](const Item& a, const Item& b) { return std::strcmp(a.path.c_str(), b.path.c_str()) < 0; });
    return;
  }
  glob_t g{};
  const int found = ::glob(pattern.c_str(), GLOB_ERR, nullptr, &g);
  if (found == GLOB_ABORTED) {
    unreadable(errno);
  } else if (found == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) {
      const std::string path = g.gl_pathv[i];
      const auto s = path.rfind('/');
      take(
          s == std::string::npos ? std::string_view(path) : std::string_view(path).substr(s + 1),
          [&](struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }, [&] { return path; });
    }
  }
  ::globfree(&g);
}

}  // namespace pelna::unpack
