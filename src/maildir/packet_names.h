#pragma once
// The names of mail in the mail directory and its inbound: which inbound files are mail,
// the name a packet is placed under (its own plain 8.3 name in lower case, or a counter
// name), both kept to DOS's 8.3 rules so that pelna lists every packet placed.

#include <string>
#include <string_view>

namespace pelna::maildir {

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

/// The counter name `n` stands for (`p0000001.pkt` for 1), a plain packet name for every
/// n below 16^7.
std::string counterName(unsigned long n);

}  // namespace pelna::maildir
