#pragma once
// Stage files and private directories that a killed run left behind.

#include <string>
#include <vector>

namespace pelna::unpack {

/// True while a process of that id runs (a zombie does not).
bool processAlive(long pid);

/// Removes the stage files among `names` (entries of the current directory) and the
/// private directories under `tmpdir` whose process is gone (directories: ours alone).
void removeLeftovers(const std::vector<std::string>& names, const std::string& tmpdir);

}  // namespace pelna::unpack
