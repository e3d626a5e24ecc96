#pragma once
// ARJ, ARC/PAK and ZOO bundles, read by Debian's arj, nomarch and unar in a private
// directory under $TMPDIR, with what they write counted against the bound as they write.

#include <string>
#include <vector>

#include "platform/entry_locks.h"
#include "platform/tool_files.h"
#include "platform/tool_runs.h"
#include "unpack/extraction.h"
#include "unpack/signature.h"

namespace pelna::unpack {

/// An external tool may take the memory of a reader (RunSettings::readerMiB) and this many
/// MiB more for its program and libraries.
inline constexpr std::uint64_t kToolProgramMiB = 128;

/// How the bundles of one format are read by an external tool: one row of a table.
struct ToolFormat {
  Format format;
  const char* program;        ///< the program that unpacks it, looked up on $PATH
  const char* package;        ///< the Debian package that holds the program
  const char* extension;      ///< of the bundle's copy that the tool reads
  const char* lister;         ///< the program that lists it: `program` or another
  const char* listerPackage;  ///< the Debian package of the lister
  /// The listing runs first, and the extraction only on what it reads as `listingMustSay`
  /// (else refused with `notThisFormat`); without it, the listing runs beside the extraction.
  bool listsFirst;
  const char* listingMustSay;
  const char* notThisFormat;
  /// The lister's arguments after its path, for the copy `copy`.
  std::vector<std::string> (*listArguments)(const std::string& copy);
  /// The program's arguments after its path, for the copy `copy`, unpacking into the
  /// current directory.
  std::vector<std::string> (*extractArguments)(const std::string& copy);
  /// The entry names in the lister's output.
  std::vector<std::string> (*listedNames)(const std::string& listing);
  /// An exit status other than 0 that still means every entry was unpacked, or 0.
  int alsoUnpacked;
};

/// The row for `format`; nullptr for a format that no external tool reads.
const ToolFormat* toolFormatFor(Format format);

/// What the external tools run on: their processes, their private directories' files and
/// those directories' locks.
struct ToolPlatform {
  ToolRunner& runner;
  ToolFiles& files;
  EntryLocks& locks;
};

/// Unpacks the bundle open on `fd` with the tool for `format` and stages its regular
/// `*.pkt` files; throws Refused (a missing tool, a failure, the bound, the entry cap,
/// output past the ratio cap to the bundle's size, the reader's CPU seconds or twice them
/// in wall time, the memory of a reader and kToolProgramMiB).
void readWithTool(const ToolPlatform& platform, int fd, Format format, Extraction& x);

/// readWithTool on this system's processes and files.
void readWithTool(int fd, Format format, Extraction& x);

/// The entries that the tool for `format` listed (`listing`: the output of `arj v`,
/// `nomarch -l` or `lsar -j`) but that are not among `written` (paths it wrote), matched by
/// their last name part.
std::vector<std::string> entriesNotWritten(Format format, const std::string& listing,
                                           const std::vector<std::string>& written);

/// The program's path on $PATH, or "" when it is not there.
std::string findProgram(const std::string& name);

}  // namespace pelna::unpack
