#pragma once
// The parts of a path: its last part (a file's name) and the directory before it.

#include <string>
#include <string_view>

namespace pelna {

/// What follows the last separator of `path` (a '/' of a Linux path; "/\\" for a DOS one),
/// the whole path when it has none.
std::string lastPathPart(std::string_view path, std::string_view separators = "/");
/// What comes before a Linux path's last part, its last '/' kept; "" when it has none.
std::string pathPrefix(std::string_view path);
/// The directory that holds a Linux path's last part, as a name to open: "." when it has no
/// '/', "/" for one at the root.
std::string parentDirectory(std::string_view path);

}  // namespace pelna
