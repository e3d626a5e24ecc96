/*
 * Splits paths at their last separator by text alone, without asking the file system.
 */
#include "dos/path_parts.h"

namespace pelna {

std::string lastPathPart(std::string_view path, std::string_view separators) {
  const std::size_t cut = path.find_last_of(separators);
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string pathPrefix(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string parentDirectory(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The root keeps its slash, since cutting it away would leave an empty name: "/A.PKT" gives "/".
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

}  // namespace pelna
