#pragma once
// DOS names on the Linux file system: a name's parts looked up ignoring the case of a-z (an
// exact spelling first), through listings of the directories kept for the process.

#include <optional>
#include <string>
#include <vector>

namespace pelna {

/// Where a name's last part is looked up: its directory, resolved, and the entry there.
struct NameLookup {
  std::string directory;             ///< the Linux path of the directory ("." or "/" too)
  std::optional<std::string> entry;  ///< the Linux path of the entry answering, or nothing
};

/// The directory of `name`'s last part and the entry answering to it there; fails with 76
/// when a directory on the way is missing.
NameLookup lookUpName(const std::string& name);
/// The Linux path of the existing entry answering to `name` (exact spelling first, then
/// a-z folded), or nothing; fails with 76 when a directory on the way is missing.
std::optional<std::string> findEntry(const std::string& name);
/// The Linux path under which `name` is created: an existing entry's, else the name's
/// last part in lower case in its (existing) directory; fails with 76.
std::string pathForCreating(const std::string& name);
/// Linux paths of the files (not directories) in the pattern's directory that the 8.3
/// wildcard matches, sorted by their upper-case 8.3 names; fails with 76.
std::vector<std::string> findMatches(const std::string& pattern, bool directoriesToo = false);

/// Marks the kept listings as possibly out of date, as a command that may have changed
/// directories leaves them: each is used again only once its directory shows no change.
void distrustDirectoryListings();

}  // namespace pelna
