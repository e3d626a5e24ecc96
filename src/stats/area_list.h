#pragma once
// The tosser's own list of the echo areas it carries, as pelna-stats --areas reads it.

#include <istream>
#include <vector>

#include "dos/text.h"

namespace pelna {

/// The echo area tags of a tosser's area list, each once (any letter case), in the file's
/// order: the AREA lines of crashmail.prefs (its BAD area and DEFAULT templates left out),
/// the EchoArea lines of hpt's configuration, or, in a file with neither, the first word of
/// each line. The tag may be quoted ("R50.SYSOP"); blank lines and lines starting with # or
/// ; are left out.
std::vector<Text> readAreaList(std::istream& in);

/// True when two tags are alike but for the case of their ASCII letters.
bool sameTag(const Text& a, const Text& b);

}  // namespace pelna
