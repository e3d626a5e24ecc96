#pragma once
// The lines of the unpacker's journal: "NAME TAB IDENTITY TAB KEY LF" for each packet it
// places: the placed name, the identity of the file it wrote (INODE:SIZE:SECONDS.NANOS)
// and the key of the bundle it came from (SIZE:SECONDS.NANOS:SHA-256 in hex). The counted
// record keeps the keys alone, one a line.
//
// A bundle is the same bundle whatever its time: keys are compared by their size and
// SHA-256 alone (bundleIdentity), so that one touched, or copied without its times, is not
// counted again; the time stays in the text as a hint (a bundle a tosser set aside is known
// by its size and time without reading it), and so that the records and journals of
// earlier versions read as they did. A bundle of more packets than one pass counts is
// counted over several: the packets of a pass but its last carry KEY+N, N the bundle's
// packets counted once that pass is.

#include <string>
#include <string_view>
#include <vector>

namespace pelna::maildir {

/// The longest journal line read; a longer one is no line of ours.
inline constexpr std::size_t kLongestJournalLine = 512;

/// The journal line for a placed packet, with its line end.
std::string journalLine(std::string_view name, std::string_view identity, std::string_view key);

/// A journal line as read: its fields when `ignored` is empty, else why it is not acted on.
struct JournalLine {
  std::size_t number = 0;  ///< from 1
  std::string name, identity, key;
  std::string ignored;
};

/// The lines of a journal's bytes, in order, each with its fields or why it is ignored (too
/// long, not three fields, a name the unpacker never places, no valid identity or key). A
/// line without its line end is the last one read.
std::vector<JournalLine> journalLines(std::string_view bytes);

/// The bundle keys of a journal's or a record's lines: the last field of each ended line
/// that is a valid key.
std::vector<std::string> keysIn(std::string_view bytes);

/// True when `text` has the form of a bundle key (KEY, or KEY+N of a bundle counted in part).
bool isBundleKey(std::string_view text);
/// The key of the whole bundle: `key` without its "+N".
std::string_view wholeBundleKey(std::string_view key);
/// The N of a key "KEY+N" (the bundle's first N packets counted), 0 for a whole bundle's.
std::size_t packetsCountedIn(std::string_view key);
/// The key "KEY+N" of a bundle whose first `packets` packets are counted.
std::string partBundleKey(std::string_view key, std::size_t packets);
/// What a key compares by: "SIZE:SHA-256", the bundle's bytes without its time.
std::string bundleIdentity(std::string_view key);
/// A key's "SIZE:SECONDS.NANOS:".
std::string_view bundleKeyStemOf(std::string_view key);
/// True when `text` has the form of a file identity.
bool isFileIdentity(std::string_view text);

}  // namespace pelna::maildir
