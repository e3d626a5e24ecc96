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

namespace pelna::unpack {

/// The keys of the bundles counted by earlier passes.
class CountedBundles {
 public:
  /// Reads the record and folds into it the journals of counted passes, which it then
  /// removes (after the record is written). False with `why` when one cannot be read or
  /// the record cannot be written.
  bool load(std::string& why);
  /// True when the bundle of this key was counted by an earlier pass.
  bool has(const std::string& key) const { return keys_.count(key) != 0; }
  /// Forgets every key not in `inbound` (the keys of the bundles there now) whose size and
  /// time (its bundleKeyStem) are not in `setAside` either (bundles a tosser set aside, which
  /// the sysop may rename back), and writes the record when that changed it. False with
  /// `why` when it cannot be written.
  bool keepOnly(const std::unordered_set<std::string>& inbound, const std::unordered_set<std::string>& setAside,
                std::string& why);
  /// The number of keys.
  std::size_t size() const { return keys_.size(); }

 private:
  bool save(std::string& why);
  std::unordered_set<std::string> keys_;
};

}  // namespace pelna::unpack
