#pragma once
// What this user may do with a Linux path, asked before anything is tried: for checks that
// change nothing.

#include <optional>
#include <string>

namespace pelna {

/// True when `path` is a directory.
bool isDirectoryAt(const std::string& path);
/// True when this user may list the directory `path` and open its entries.
bool mayReadDirectory(const std::string& path);
/// True when this user may create and remove entries in the directory `path`.
bool mayWriteDirectory(const std::string& path);
/// True when this user may write the existing file `path`.
bool mayWriteFile(const std::string& path);
/// The executable a command's first word starts: the word itself when it holds a /, else
/// the first match in the directories of PATH; nothing when there is none.
std::optional<std::string> findExecutable(const std::string& word);

}  // namespace pelna
