#pragma once
// The real file system: DOS names looked up ignoring case on Linux, and the exact-name calls.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pelna {

/// Files on the Linux file system. It holds no state, and each open file its own
/// descriptor, read with pread: several threads may open and read files at once.
class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<PlatformFile> open(const std::string& name, OpenMode mode,
                                     std::string& identity) override;
  bool exists(const std::string& name) override;
  std::vector<std::string> match(const std::string& pattern) override;
  void remove(const std::string& identity) override;
  /// Several at once for many files: each removal of a file just written frees its pages.
  std::vector<std::optional<Failure>> removeEach(const std::vector<std::string>& identities) override;
  void removeName(const std::string& name) override;
  bool renameUnlessTaken(const std::string& identity, const std::string& newName) override;
  std::unique_ptr<PlatformFile> createNew(const std::string& identity) override;
  std::unique_ptr<PlatformFile> openForAppending(const std::string& identity) override;
  std::unique_ptr<PlatformFile> openExisting(const std::string& identity) override;
  std::optional<FileFacts> factsOf(const std::string& identity) override;
  std::vector<std::string> list(const std::string& directory) override;
  bool renameNoReplace(const std::string& from, const std::string& to) override;
  void renameOver(const std::string& from, const std::string& to) override;
  bool removeIfUnchanged(const std::string& identity, const FileFacts& facts) override;
  std::string whyNotWritable(const std::string& name) override;
  std::optional<std::string> pathOf(const std::string& name) override;
  std::string pathForNew(const std::string& name) override;
  std::optional<EntryKind> entryKind(const std::string& path) override;
  bool mayReadDirectory(const std::string& path) override;
  bool mayWriteDirectory(const std::string& path) override;
  bool mayWriteFile(const std::string& path) override;
  std::optional<std::string> findExecutable(const std::string& word) override;
  std::unique_ptr<PlatformFile> openForReplacing(const std::string& path) override;
  std::unique_ptr<PlatformFile> openToRead(const std::string& path) override;
};

}  // namespace pelna
