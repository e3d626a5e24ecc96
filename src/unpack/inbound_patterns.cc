#include "unpack/inbound_patterns.h"

#include <glob.h>
#include <sys/stat.h>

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
  glob_t g{};
  const int found = ::glob(pattern.c_str(), GLOB_ERR, nullptr, &g);
  if (found == GLOB_ABORTED) {
    items.push_back({pattern, "pelna-unpack: " + shownPath(pattern) + ": the inbound directory " + shownPath(dir) +
                                  " cannot be read: " + std::strerror(errno) + "\n"});
  } else if (found == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) {
      const std::string path = g.gl_pathv[i];
      const auto s = path.rfind('/');
      struct stat st {};
      const std::string base = s == std::string::npos ? path : path.substr(s + 1);
      if (!isMailName(base)) {
        // Its rename by the tosser is its change time: set aside longer ago, it keeps no key.
        if (isSetAsideName(base) && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_ctim.tv_sec >= setAsideSince) {
          setAside.insert(bundleKeyStem(st));
        }
        continue;
      }
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) continue;
      items.push_back({path, "", static_cast<std::uint64_t>(st.st_size), listedFacts(st)});
    }
  }
  ::globfree(&g);
}

}  // namespace pelna::unpack
