#pragma once
// The unpacker's names: the mail directory's rules for which inbound files are mail, the
// names packets are placed under and the unpacker's own names (see maildir/), and how
// names are shown on standard error.

#include <string>
#include <string_view>

#include "maildir/packet_names.h"
#include "maildir/private_names.h"

namespace pelna::unpack {

using maildir::isMailName;
using maildir::isPacketName;
using maildir::isPlainPacketName;
using maildir::isSetAsideName;
using maildir::kPrivatePrefix;
using maildir::kStagePrefix;
using maildir::ownerOf;
using maildir::placedName;
using maildir::tokenOwner;

/// The most bytes of a name that a message shows.
inline constexpr std::size_t kShownBytes = 80;
/// What follows a name that was cut.
inline constexpr std::string_view kCutMark = "[...]";

/// The name as plainAscii shows it (every byte outside printable ASCII as `?`), cut after
/// kShownBytes bytes with kCutMark.
std::string shown(std::string_view name);

/// A path of our own (a pattern, a directory) shown as `shown` does, but whole.
std::string shownPath(std::string_view path);

}  // namespace pelna::unpack
