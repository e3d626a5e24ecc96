#pragma once
// MS-DOS name rules: bad names, 8.3 short forms and wildcard matching.

#include <string>
#include <string_view>
#include <vector>

namespace pelna {

/// Fails with 64 for a name DOS would refuse (bad bytes, a second full stop, over 128
/// characters) and with 68 for a drive letter, which this platform does not have.
void checkDosName(std::string_view name);

/// The parts of a path, split at / and \; a leading separator gives an empty first part.
std::vector<std::string> splitPath(std::string_view name);

/// True when `name` has an 8.3 form: a base of 1 to 8 and an extension of at most 3
/// characters that DOS allows, with at most one full stop.
bool hasShortForm(std::string_view name);

/// The 8.3 parts of a name with a short form, in upper case.
struct ShortName {
  std::string base;
  std::string extension;
};
ShortName shortName(std::string_view name);
/// The key that orders names by their 8.3 form: the base padded to 8, then the extension.
std::string shortNameKey(std::string_view name);

/// True when the 8.3 wildcard pattern (* and ?) matches the name, ignoring a-z case.
bool matchesWildcard(std::string_view pattern, std::string_view name);

/// True when the text holds * or ?.
bool hasWildcard(std::string_view name);

/// A-Z made a-z: the form in which new files are created.
std::string lowerCase(std::string_view name);

}  // namespace pelna
