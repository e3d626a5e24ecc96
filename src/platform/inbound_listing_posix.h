#pragma once
// The inbound listing on Linux: stat, opendir, readdir, fstatat, glob and lstat.

#include "platform/inbound_listing.h"

namespace pelna {

/// The inbound listing of this system.
class PosixInboundListing : public InboundListing {
 public:
  /// stat.
  bool isDirectory(const std::string& path) override;
  /// opendir and readdir; each entry looked at with fstatat in the open directory.
  int eachName(const std::string& directory, const std::function<void(const char*, const Look&)>& each) override;
  /// glob(3).
  bool glob(const std::string& pattern, std::vector<std::string>& paths, int& error) override;
  /// lstat.
  std::optional<InboundEntry> lookAt(const std::string& path) override;
};

}  // namespace pelna
