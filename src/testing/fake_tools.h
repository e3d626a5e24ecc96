#pragma once
// External tools in memory: each program a function of the test's that writes what the
// tool would, run at once when started, in private directories that are a map.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/entry_locks.h"
#include "platform/tool_files.h"
#include "platform/tool_runs.h"

namespace pelna {

/// Directories and files by path, for the tools and their locks alike.
class FakeToolFiles : public ToolFiles, public EntryLocks {
 public:
  /// The bytes every copy of a bundle gets, whatever its descriptor.
  std::string bundle = "bundle";
  /// Puts a file at `path` holding `bytes`.
  void put(const std::string& path, const std::string& bytes);
  /// True when an entry is at `path`.
  bool has(const std::string& path) const { return entries_.count(path) != 0; }
  /// Every path there is, in order.
  std::vector<std::string> paths() const;

  // The ToolFiles calls, on the map.
  /// EEXIST when there is one.
  int makeDirectory(const std::string& path) override;
  /// Forgets the directory.
  void removeDirectory(const std::string& path) override;
  /// A copy of `bundle`.
  CopyOutcome copyInto(int from, const std::string& to, char* buffer, std::size_t size) override;
  /// In path order.
  std::vector<TreeEntry> walk(const std::string& directory, bool skipUnreadable) override;
  /// The file's bytes; ENOENT or EISDIR.
  std::unique_ptr<PlatformFile> openEntry(const std::string& path, int& error) override;
  /// As openEntry.
  std::unique_ptr<PlatformFile> openLog(const std::string& path) override;
  // The EntryLocks calls, on the same map.
  /// Any entry there may be locked; none is held elsewhere.
  std::unique_ptr<EntryLock> lock(const std::string& path, int& error) override;
  /// An empty file, or EEXIST.
  int createEmpty(const std::string& path) override;
  /// A regular file or a directory of this user's.
  PathKind kindOf(const std::string& path) override;
  /// Forgets a file.
  void removeFile(const std::string& path) override;
  /// The names right under `directory`.
  std::vector<std::string> namesIn(const std::string& directory) override;
  /// Forgets `path` and all under it.
  void removeTree(const std::string& path) override;

 private:
  struct Entry {
    bool directory = false;
    std::string bytes;
  };
  std::map<std::string, Entry> entries_;
};

/// What a fake tool does when it runs: writes into `files` (its output is `how.output`) and
/// gives its exit status.
using FakeTool = std::function<int(const ToolStart& how, FakeToolFiles& files)>;

/// Programs the test installs, run at once when started.
class FakeToolRunner : public ToolRunner {
 public:
  explicit FakeToolRunner(FakeToolFiles& files) : files_(files) {}
  /// Installs `name` as /usr/bin/NAME.
  void install(const std::string& name, FakeTool tool) { tools_[name] = std::move(tool); }
  /// Every start fails with `error` from now on (0: none).
  void failStarts(int error) { startError_ = error; }
  /// The argument vectors started, in order.
  const std::vector<std::vector<std::string>>& started() const { return started_; }

  /// /usr/bin/NAME for a program installed, else "".
  std::string find(const std::string& name) override;
  /// Runs the program's function at once (ENOENT for none installed); a tool that has ended.
  std::unique_ptr<RunningTool> start(const ToolStart& how, int& error) override;

 private:
  FakeToolFiles& files_;
  std::map<std::string, FakeTool> tools_;
  std::vector<std::vector<std::string>> started_;
  int startError_ = 0;
};

}  // namespace pelna
