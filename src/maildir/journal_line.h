#pragma once
// The lines of the unpacker's journal: "NAME TAB IDENTITY TAB KEY LF" for each packet it
// places: the placed name, the identity of the file it wrote (INODE:SIZE:SECONDS.NANOS)
// and the key of the bundle it came from (SIZE:SECONDS.NANOS:SHA-256 in hex). The counted
// record keeps the keys alone, one a line.
//
// pelna adds "report TAB PATH TAB IDENTITY LF" once its report is written whole under its
// scratch name, just before it gives the report its message name PATH: a later pass that
// finds PATH with that identity knows the journal's packets are in that report.
//
// A bundle is the same bundle whatever its time: keys are compared by their size and
// SHA-256 alone (bundleIdentity), so that one touched, or copied without its times, is not
// counted again; the time stays in the text as a hint (a bundle a tosser set aside is known
// by its size and time without reading it), and so that the records and journals of
// earlier versions read as they did. A bundle of more packets than one pass counts is
// counted over several: the packets of a pass but its last carry KEY+N, N the bundle's
// packets counted once that pass is.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelna::maildir {

/// The most of a journal anyone reads: 10,000 entries a bundle, many bundles.
inline constexpr std::size_t kLongestJournal = 256u << 20;

/// The longest journal line read; a longer one is no line of ours.
inline constexpr std::size_t kLongestJournalLine = 512;

/// The journal line for a placed packet, with its line end.
std::string journalLine(std::string_view name, std::string_view identity, std::string_view key);

/// The first field of a line that names the report holding the journal's packets.
inline constexpr std::string_view kReportField = "report";

/// The identity of a file: INODE:SIZE:SECONDS.NANOSECONDS of its modification time.
std::string fileIdentityText(std::uint64_t inode, std::uint64_t size, std::int64_t seconds, long nanoseconds);

/// The journal line that names the report at `path` with `identity`, with its line end;
/// empty when the path cannot stand in a line (a tab, a line end, too long).
std::string reportLine(std::string_view path, std::string_view identity);

/// A journal line as read: its fields when `ignored` is empty, else why it is not acted on.
/// A report line has `report` set, its path in `name` and no key.
struct JournalLine {
  std::size_t number = 0;  ///< from 1
  std::string name, identity, key;
  bool report = false;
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
