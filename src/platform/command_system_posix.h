#pragma once
// The command interpreter's services on Linux: the names of names_posix.h, one read of a
// directory with one look at each entry for DIR, the process's standard streams through
// stdio, and programs started with platform/process.h.

#include "platform/command_system.h"

namespace pelna {

/// The real services of pelna-command, over its own standard streams.
class PosixCommandSystem : public CommandSystem {
 public:
  std::optional<std::string> findEntry(const std::string& name) override;
  std::string pathForCreating(const std::string& name) override;
  std::vector<std::string> findMatches(const std::string& pattern) override;
  bool isDirectory(const std::string& path) override;
  std::string currentDirectory() override;
  std::uint64_t freeBytes(const std::string& path) override;
  bool removeFile(const std::string& path) override;
  /// getdents64 in blocks of 32 KiB, one fstatat an entry; the workers are threads, each
  /// taking whole blocks while the rest of the directory is read.
  void listEntries(const std::string& path, EntryTaker& taker, std::size_t maxWorkers) override;
  bool redirectInput(const std::string& path) override;
  bool redirectOutput(const std::string& path, bool append) override;
  std::uint64_t outputLength() override;
  void cutOutput(std::uint64_t length) override;
  int writeOutput(std::string_view bytes) override;
  int flushOutput() override;
  void writeError(std::string_view bytes) override;
  std::string errorText(int error) override;
  /// The lock is the descriptor PELNA_LOCK_FD names (platform/lock_handoff.h).
  std::optional<int> runProgram(const std::vector<std::string>& args) override;

 private:
  int outputError_ = 0;  // the first failed write's error number
};

}  // namespace pelna
