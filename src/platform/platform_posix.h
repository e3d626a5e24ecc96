#pragma once
// The real platform on Linux: case-insensitive names, a UTF-8 terminal, the local clock,
// and the command interpreter started as a program of its own (platform/process.h).

#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace pelna {

/// The Linux path of the existing entry answering to `name` (exact spelling first, then
/// a-z folded), or nothing; fails with 76 when a directory on the way is missing.
std::optional<std::string> findEntry(const std::string& name);
/// The Linux path under which `name` is created: an existing entry's, else the name's
/// last part in lower case in its (existing) directory; fails with 76.
std::string pathForCreating(const std::string& name);
/// Linux paths of the files (not directories) in the pattern's directory that the 8.3
/// wildcard matches, sorted by their upper-case 8.3 names; fails with 76.
std::vector<std::string> findMatches(const std::string& pattern, bool directoriesToo = false);

/// What the file system tells of the file open on descriptor `fd`; nothing when it cannot
/// be asked.
std::optional<FileFacts> descriptorFacts(int fd);

/// Renames `from` to `to` unless `to` is there (renameat2's RENAME_NOREPLACE, or a link
/// and an unlink where the file system refuses that flag): 0, or the system's error
/// (EEXIST when `to` is there).
int renameNoReplaceAt(const std::string& from, const std::string& to);
/// For tests: RENAME_NOREPLACE is refused with `error` as a file system without it refuses
/// it (0: as the system answers).
void refuseRenameNoReplaceForTests(int error);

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
};

/// Standard input and output as the console.
class PosixConsole : public Console {
 public:
  void write(std::string_view utf8) override;
  void flush() override;
  bool outputIsTerminal() override;
  bool inputIsTerminal() override;
  void waitForKey() override;
  void discardTypedKeys() override;
  void logLine(std::string_view text) override;
};

/// The local clock.
class PosixClock : public Clock {
 public:
  ClockReading now() override;
  std::int64_t utcSeconds() override;
};

/// Runs lines through the program named by COMSPEC, else pelna-command beside pelna.
class PosixCommandRunner : public CommandRunner {
 public:
  /// `self` is the program's argument 0: where pelna is found when /proc cannot say.
  explicit PosixCommandRunner(Console& console, std::string self = "") : console_(console), self_(std::move(self)) {}
  int run(const std::string& line) override;
  /// The interpreter that `run` starts: COMSPEC, else pelna-command in the directory of the
  /// running program (/proc/self/exe, else argument 0 as given or found on PATH).
  std::string interpreterPath() const;

 private:
  Console& console_;
  std::string self_;
};

}  // namespace pelna
