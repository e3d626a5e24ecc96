#include "unpack/inbound_patterns.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstring>

#include "dos/path_parts.h"
#include "maildir/packet_names.h"
#include "platform/inbound_listing_posix.h"
#include "platform/system_error.h"
#include "unpack/bundle_key.h"
#include "unpack/mail_names.h"

namespace pelna::unpack {

// glob(3) takes brackets too, where DOS wildcards (dos_name.h) are * and ? alone.
bool hasGlobPattern(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

void expand(const std::string& pattern, std::vector<Item>& items, std::unordered_set<std::string>& setAside,
            std::int64_t setAsideSince) {
  PosixInboundListing listing;
  expand(listing, pattern, items, setAside, setAsideSince);
}

void expand(InboundListing& inbound, const std::string& pattern, std::vector<Item>& items,
            std::unordered_set<std::string>& setAside, std::int64_t setAsideSince) {
  const std::string dir = parentDirectory(pattern);
  if (!hasGlobPattern(dir)) {
    if (!inbound.isDirectory(dir)) {
      items.push_back({pattern, "pelna-unpack: " + shownPath(pattern) + ": the inbound directory " + shownPath(dir) +
                                    " does not exist\n"});
      return;
    }
  }
  // "inbound*.*" where inbound is a directory: PELNA.CFG's inbound line lacks its slash.
  const std::size_t stem = pattern.size() >= 3 ? pattern.size() - 3 : 0;
  if (stem > 0 && pattern.compare(stem, 3, "*.*") == 0 && pattern[stem - 1] != '/' && !hasGlobPattern(pattern.substr(0, stem))) {
    if (inbound.isDirectory(pattern.substr(0, stem))) {
      items.push_back({pattern, "pelna-unpack: " + shownPath(pattern) + ": " + shownPath(pattern.substr(0, stem)) +
                                    " is a directory: the inbound line of PELNA.CFG must end with a slash\n"});
      return;
    }
  }
  // One name of the listing, `base`: a mail file to read, or the key stem of a bundle set
  // aside. `look` looks at its entry, `pathOf` gives its path.
  const auto take = [&](std::string_view base, const auto& look, const auto& pathOf) {
    if (!isMailName(base)) {
      // Its rename by the tosser is its change time: set aside longer ago, it keeps no key.
      if (!isSetAsideName(base)) return;
      const std::optional<InboundEntry> e = look();
      if (e && e->facts.regular && e->changedSeconds >= setAsideSince) setAside.insert(bundleKeyStem(e->facts));
      return;
    }
    const std::optional<InboundEntry> e = look();
    if (!e || !e->facts.regular || e->facts.size == 0) return;
    items.push_back({pathOf(), "", e->facts.size, fileIdentity(e->facts)});
  };
  const auto unreadable = [&](int err) {
    items.push_back({pattern, "pelna-unpack: " + shownPath(pattern) + ": the inbound directory " + shownPath(dir) +
                                  " cannot be read: " + systemErrorText(err) + "\n"});
  };
  // A wildcard in the last part alone: the directory is read as it comes, one name at a
  // time, as glob(3) matches it (fnmatch, a leading dot only matched by one). Only the mail
  // files are held, in glob's order (the C locale's, byte by byte), so that an inbound where
  // a tosser left a million bundles set aside costs no million names.
  const std::string last = lastPathPart(pattern);
  if (!hasGlobPattern(dir) && hasGlobPattern(last) && pattern.find_first_of("[\\") == std::string::npos && last[0] != '.') {
    const std::string prefix = pathPrefix(pattern);
    const std::size_t first = items.size();
    const int err = inbound.eachName(dir, [&](const char* name, const InboundListing::Look& look) {
      if (::fnmatch(last.c_str(), name, FNM_PERIOD) != 0) return;
      take(name, look, [&] { return prefix + name; });
    });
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
  std::vector<std::string> paths;
  int error = 0;
  if (!inbound.glob(pattern, paths, error)) {
    unreadable(error);
    return;
  }
  for (const std::string& path : paths) {
    take(lastPathPart(path), [&] { return inbound.lookAt(path); }, [&] { return path; });
  }
}

}  // namespace pelna::unpack
