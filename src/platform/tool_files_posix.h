#pragma once
// The tools' files on Linux: mkdir, pread and write, std::filesystem's walk and lstat.

#include "platform/tool_files.h"

namespace pelna {

/// The tools' directories and files on this system.
class PosixToolFiles : public ToolFiles {
 public:
  /// mkdir with mode 0700.
  int makeDirectory(const std::string& path) override;
  /// rmdir.
  void removeDirectory(const std::string& path) override;
  /// pread from `from`, through interruptions, and write.
  CopyOutcome copyInto(int from, const std::string& to, char* buffer, std::size_t size) override;
  /// std::filesystem::recursive_directory_iterator and lstat.
  std::vector<TreeEntry> walk(const std::string& directory, bool skipUnreadable) override;
  /// open with O_NOFOLLOW.
  std::unique_ptr<PlatformFile> openEntry(const std::string& path, int& error) override;
  /// open.
  std::unique_ptr<PlatformFile> openLog(const std::string& path) override;
};

}  // namespace pelna
