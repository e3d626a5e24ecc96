#pragma once
// Where pelna-unpack finds its reader program: beside itself, never from the environment or
// the PATH.

#include <functional>
#include <string>

namespace pelna {

/// The reader program `reader` (a file name) beside the program at `self`, an absolute path:
/// in the build tree, else at `fromBin` (relative to the program's directory); "" when
/// neither is there.
std::string readerBeside(const std::string& self, const std::string& reader, const std::string& fromBin);

/// The reader program pelna-unpack-reader, found from this program's own place: beside
/// /proc/self/exe, else beside the path it was started by (the kernel's AT_EXECFN, taken
/// from `cwd`, the current directory, when relative), else `installed`. Each way that fails
/// is said through `say` as a line of pelna-unpack's (nothing when the first one finds it).
std::string readerProgram(const std::string& cwd, const std::string& fromBin, const std::string& installed,
                          const std::function<void(const std::string&)>& say);

}  // namespace pelna
