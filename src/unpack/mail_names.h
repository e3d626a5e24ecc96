#pragma once
// The unpacker's name rules: which inbound files are mail, the name a packet is placed
// under, and names shown on standard error.

#include <string>
#include <string_view>

namespace pelna::unpack {

/// True when the base name is an ARCmail bundle's (8 hex digits, a dot, a day of the week
/// and a digit or letter, any case) or a bare packet's (`*.pkt`, any case).
bool isMailName(std::string_view base);

/// True when the base name ends in `.pkt` in any letter case.
bool isPacketName(std::string_view base);

/// True when the base name is a mail name with `.bad` or `.bak` after it, in any letter
/// case: a bundle that a tosser set aside (`00001388.mo0.bad`).
bool isSetAsideName(std::string_view base);

/// The name a packet entry (a path inside a bundle, or a bare packet's name) is placed
/// under: its last path part in lower case, or "" when that has no plain 8.3 form
/// (1 to 8 of a-z 0-9 _ -, then `.pkt`) and must take a counter name.
std::string placedName(std::string_view entry);

/// True when the name is a plain lower-case 8.3 `*.pkt` name without a slash, as placed.
bool isPlainPacketName(std::string_view name);

/// The most bytes of a name that a message shows.
inline constexpr std::size_t kShownBytes = 80;
/// What follows a name that was cut.
inline constexpr std::string_view kCutMark = "[...]";

/// The name with every byte outside printable ASCII shown as `?`, cut after kShownBytes
/// bytes with kCutMark.
std::string shown(std::string_view name);

/// A path of our own (a pattern, a directory) shown as `shown` does, but whole.
std::string shownPath(std::string_view path);

/// The run id (16 hex digits) in a stage file's or private directory's name
/// (`<prefix><16 hex>.<16 hex>`), or "" when the name is not of that form.
std::string ownerOf(std::string_view name, std::string_view prefix);

/// The run id in a run's token name (`.pelna-unpack.<16 hex>`), or "".
std::string tokenOwner(std::string_view name);

/// The prefixes of the stage files (and the runs' tokens) in the mail directory and of the
/// private directories.
inline constexpr std::string_view kStagePrefix = ".pelna-unpack.";
inline constexpr std::string_view kPrivatePrefix = "pelna-unpack.";

}  // namespace pelna::unpack
