#pragma once
// ARJ, ARC/PAK and ZOO bundles, read by Debian's arj, nomarch and unar in a private
// directory under $TMPDIR, with what they write counted against the bound as they write.

#include <string>
#include <vector>

#include "unpack/extraction.h"
#include "unpack/signature.h"

namespace pelna::unpack {

/// An external tool may take the memory of a reader (RunSettings::readerMiB) and this many
/// MiB more for its program and libraries.
inline constexpr std::uint64_t kToolProgramMiB = 128;

/// Unpacks the bundle open on `fd` with the tool for `format` and stages its regular
/// `*.pkt` files; throws Refused (a missing tool, a failure, the bound, the entry cap,
/// output past the ratio cap to the bundle's size, the reader's CPU seconds or twice them
/// in wall time, the memory of a reader and kToolProgramMiB).
void readWithTool(int fd, Format format, Extraction& x);

/// The entries that the tool for `format` listed (`listing`: the output of `arj v`,
/// `nomarch -l` or `lsar -j`) but that are not among `written` (paths it wrote), matched by
/// their last name part.
std::vector<std::string> entriesNotWritten(Format format, const std::string& listing,
                                           const std::vector<std::string>& written);

/// The program's path on $PATH, or "" when it is not there.
std::string findProgram(const std::string& name);

}  // namespace pelna::unpack
