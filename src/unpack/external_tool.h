#pragma once
// ARJ, ARC/PAK and ZOO bundles, read by Debian's arj, nomarch and unar in a private
// directory under $TMPDIR, with what they write counted against the bound as they write.

#include <string>

#include "unpack/extraction.h"
#include "unpack/signature.h"

namespace pelna::unpack {

/// Unpacks the bundle open on `fd` with the tool for `format` and stages its regular
/// `*.pkt` files; throws Refused (a missing tool, a failure, the bound, the entry cap).
void readWithTool(int fd, Format format, Extraction& x);

/// The program's path on $PATH, or "" when it is not there.
std::string findProgram(const std::string& name);

}  // namespace pelna::unpack
