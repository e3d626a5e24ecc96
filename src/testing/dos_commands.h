#pragma once
// The command interpreter's DIR and DEL acted out on the in-memory files, for the runs on
// the fakes.

#include <string>

#include "testing/memory_platform.h"

namespace pelna::testing {

/// Acts out `line` on `files`: "DIR pattern >file" writes the listing of the pattern's
/// files into pelna.tmp ("Path not found" for a missing directory), "DEL *.PKT" removes the
/// packets; any other line does nothing.
void actOutDosCommand(MemoryFileSystem& files, const std::string& line);

}  // namespace pelna::testing
