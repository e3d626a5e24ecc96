#pragma once
// The private directories that the external tools run in, and the files read there: the
// bundle's copy made, what a tool wrote walked and read back. The real ones are in
// tool_files_posix.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pelna {

/// One entry under a walked directory, looked at without following a link.
struct TreeEntry {
  std::string path;        ///< below the walked directory, parts joined by '/'
  bool found = false;      ///< false when it could not be looked at
  bool regular = false;    ///< a regular file
  bool directory = false;  ///< a directory
  std::uint64_t size = 0;  ///< its length in bytes, for a regular file
};

/// How the copy of an open file went.
struct CopyOutcome {
  enum class Failed { none, opening, reading, writing };
  Failed failed = Failed::none;  ///< the step that failed, if one did
  int error = 0;                 ///< the system's error number for it (0 for a short write)
  std::uint64_t bytes = 0;       ///< bytes copied
};

/// The tools' directories and files, by path.
class ToolFiles {
 public:
  virtual ~ToolFiles() = default;
  /// Makes the directory `path` for its owner alone; 0, or the system's error number.
  virtual int makeDirectory(const std::string& path) = 0;
  /// Removes the empty directory `path`, quietly.
  virtual void removeDirectory(const std::string& path) = 0;
  /// Copies the file open on descriptor `from`, from its first byte, into the new file `to`
  /// (for its owner alone, never through a link), `size` bytes at a time through `buffer`.
  virtual CopyOutcome copyInto(int from, const std::string& to, char* buffer, std::size_t size) = 0;
  /// The entries under `directory` at every depth, never through a link; with
  /// `skipUnreadable`, past a directory that may not be read, else ending at it.
  virtual std::vector<TreeEntry> walk(const std::string& directory, bool skipUnreadable) = 0;
  /// Opens the entry `path` for reading, never through a link; nullptr with the system's
  /// error number in `error` when it cannot.
  virtual std::unique_ptr<PlatformFile> openEntry(const std::string& path, int& error) = 0;
  /// Opens the tool's own output `path` for reading; nullptr when it cannot.
  virtual std::unique_ptr<PlatformFile> openLog(const std::string& path) = 0;
};

}  // namespace pelna
