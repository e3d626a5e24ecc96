#pragma once
// The inbound patterns expanded into the mail files to read, in the order the shell would
// give them.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/inbound_listing.h"

namespace pelna::unpack {

/// One inbound file to read, or a pattern whose directory is missing.
struct Item {
  std::string path;
  std::string problem;  ///< set: not a file to read, but this line to write
  std::uint64_t size = 0;  ///< as listed
  std::string listed{};    ///< its listedFacts as listed ("": not known)
};

/// True when `s` holds a glob(3) pattern character: * and ? as in DOS (dos_name.h), and [.
bool hasGlobPattern(const std::string& s);

/// Appends to `items` the mail files `pattern` names (or one item with the problem when its
/// directory is missing or unreadable); the key stems of the bundles a tosser set aside
/// there go into `setAside`, those set aside (their change time) at `setAsideSince` or
/// later (seconds since 1970).
void expand(InboundListing& inbound, const std::string& pattern, std::vector<Item>& items,
            std::unordered_set<std::string>& setAside, std::int64_t setAsideSince = INT64_MIN);

/// expand on this system's inbound listing.
void expand(const std::string& pattern, std::vector<Item>& items, std::unordered_set<std::string>& setAside,
            std::int64_t setAsideSince = INT64_MIN);

}  // namespace pelna::unpack
