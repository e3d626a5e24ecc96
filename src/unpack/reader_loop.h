#pragma once
// A reader process's side of its channel: libarchive reads each bundle the unpacker sends,
// under a memory limit for the whole process and a CPU limit for each bundle, and what it
// finds goes back as frames. The reader program is only this.

#include <string>
#include <vector>

namespace pelna::unpack {

/// A reader process's whole life, with the arguments after kReaderArgument (its memory in
/// MiB and its CPU seconds for a bundle): reads the bundles sent on descriptor 0 until it
/// is closed. Its exit status.
int readerProcessMain(const std::vector<std::string>& args);

}  // namespace pelna::unpack
