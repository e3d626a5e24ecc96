#pragma once
// The bundles counted by earlier passes, `pelna.cnt` in the mail directory: one bundle key
// a line. pelna renames the journal to `pelna.jd0` (`pelna.jd1` ... `pelna.jd9` where that
// is taken) once its report is written and closed, and only then do that journal's
// bundles count as counted: the next unpacker folds those journals into the record and
// leaves their bundles alone, and forgets the keys of bundles no longer in the inbound.
// The record is always written whole to a temporary file, synced and renamed into place.

#include <string>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"

namespace pelna::unpack {

/// The keys of the bundles counted by earlier passes.
class CountedBundles {
 public:
  /// The record in the current directory of `files`.
  explicit CountedBundles(FileSystem& files) : files_(files) {}
  /// Reads the record and folds into it the journals of counted passes. Raises a failure
  /// that says so when one cannot be read.
  void load();
  /// Writes the record with the journals load folded in, and then removes those journals
  /// (nothing when there were none). Raises a failure that says so when the record cannot
  /// be written.
  void keepFolded();
  /// True when the bundle of this key was counted by an earlier pass.
  bool has(const std::string& key) const { return keys_.count(key) != 0; }
  /// Forgets every key not in `inbound` (the keys of the bundles there now) whose size and
  /// time (its bundleKeyStem) are not in `setAside` either (bundles a tosser set aside, which
  /// the sysop may rename back), and writes the record when that changed it. Raises a
  /// failure that says so when it cannot be written.
  void keepOnly(const std::unordered_set<std::string>& inbound, const std::unordered_set<std::string>& setAside);
  /// The number of keys.
  std::size_t size() const { return keys_.size(); }

 private:
  void save();
  FileSystem& files_;
  std::unordered_set<std::string> keys_;
  std::vector<std::string> folded_;  // the journals load folded in
};

}  // namespace pelna::unpack
