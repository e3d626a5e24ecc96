#pragma once
// The bundles counted by earlier passes, `pelna.cnt` in the mail directory: one bundle key
// a line. pelna renames the journal to `pelna.jd0` (`pelna.jd1` ... `pelna.jd9` where that
// is taken) once its report is written and closed, and only then do that journal's
// bundles count as counted: the next unpacker folds those journals into the record and
// leaves their bundles alone, and forgets the keys of bundles no longer in the inbound.
// The record is written in proportion to what changed: what a pass adds to it (the keys
// it folds in, "-KEY" for a key forgotten, "@\tKEY\tFACTS\tNAME" for the file a key was
// read from) is appended and synced; it is written whole to a temporary file, synced and
// renamed into place only when most of its lines are dead, or what is added is as long as
// it. Its lines are read in order: a key after its "-KEY" is counted again. A line that
// does not end (an append cut short) is no line of it, and the next append starts anew.
// A file line lets a bundle that is still the file an earlier pass read (the same name,
// inode, size and modification time) be known as counted without reading it; it is kept
// only for a bundle counted whole, and while its name is in the inbound.
// Keys are compared by the bundle's size and SHA-256 alone (maildir::bundleIdentity): a
// bundle touched or copied without its times is the one counted, and a record of earlier
// versions, whose keys hold the time too, is read as it is.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"

namespace pelna::unpack {

/// The keys of the bundles counted by earlier passes.
class CountedBundles {
 public:
  /// The record in the current directory of `files`.
  explicit CountedBundles(ExactFileSystem& files) : files_(files) {}
  // Its keys point into the strings it holds: a copy would point into this one's.
  CountedBundles(const CountedBundles&) = delete;
  CountedBundles& operator=(const CountedBundles&) = delete;
  /// Reads the record and folds into it the journals of counted passes. Raises a failure
  /// that says so when one cannot be read.
  void load();
  /// Writes the record with the journals load folded in, and then removes those journals
  /// (nothing when there were none). Raises a failure that says so when the record cannot
  /// be written.
  void keepFolded();
  /// True when the bundle of this key (whatever its time) was counted whole by earlier passes.
  bool has(const std::string& key) const;
  /// The first packets of the bundle of this key that earlier passes counted, when they
  /// counted it in part (0 when they did not, or counted it whole).
  std::size_t packetsCounted(const std::string& key) const;
  /// What earlier passes counted of the bundle of this key: 0 nothing, kWhole all of it,
  /// else its first packets.
  std::size_t counted(std::string_view key) const;
  static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
  /// Forgets every bundle not in `inbound` (the keys of the bundles there now) whose key's
  /// size and time (its bundleKeyStem) are not in `setAside` either (bundles a tosser set
  /// aside, which the sysop may rename back), and writes the record when that changed it.
  /// Raises a failure that says so when it cannot be written.
  void keepOnly(const std::unordered_set<std::string>& inbound, const std::unordered_set<std::string>& setAside);
  /// The number of bundles it knows.
  std::size_t size() const { return keys_.size(); }
  /// The key of the file listed as `name` with `listed` (listedFacts) when an earlier pass
  /// read that very file; "" when none is known. Safe from several threads while nothing
  /// changes the record.
  std::string_view knownKey(const std::string& name, const std::string& listed) const;
  /// The file `name` was `listed` (listedFacts) when this run read `key` from it, or knew
  /// it by knownKey: its line is kept, or added by the next keepOnly. Files not noted are
  /// forgotten by keepOnly.
  void noteRead(const std::string& name, const std::string& listed, const std::string& key);
  /// The record's lines, living and dead, as it stands (for tests).
  std::size_t lines() const { return lines_; }

 private:
  // What earlier passes counted of one bundle: its key as first read, and its packets when
  // they counted it in part (0: whole).
  struct Counted {
    std::string key;
    std::size_t packets = 0;
  };
  // Hashes the SHA-256 of a key, as a string or a view, so that a look-up makes no string.
  struct ShaHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view sha) const { return std::hash<std::string_view>{}(sha); }
  };
  // A file an earlier pass, or this run, read a key from.
  struct ReadFile {
    std::string listed, key;
    bool noted = false;  // by this run: kept
    bool written = false;  // its line is in the record
  };
  bool add(std::string_view key);  // true when it changed what is known
  void forget(std::string_view key);
  void readLine(std::string_view line);  // one ended line of the record
  void readRecord();
  // Writes what changed: `added` lines appended, or the record whole when that is shorter.
  void write(const std::string& added, std::size_t addedLines);
  void save();
  void append(const std::string& text);
  std::string cacheLine(const std::string& name, const ReadFile& file) const;
  ExactFileSystem& files_;
  // By the key's SHA-256, a view of the key it keeps; its size is compared on each look-up
  // (maildir::bundleIdentity).
  std::unordered_map<std::string_view, Counted, ShaHash> keys_;
  std::unordered_map<std::string, ReadFile> readFiles_;  // by name
  std::vector<std::string> folded_;  // the journals load folded in
  std::string foldedNew_;            // their keys that changed what is known, a line each
  std::size_t foldedLines_ = 0;
  std::size_t lines_ = 0;           // in the record, living and dead
  std::uint64_t length_ = 0;        // of the record, in bytes
  bool endsLine_ = true;            // its last line ends
};

}  // namespace pelna::unpack
