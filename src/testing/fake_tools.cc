/*
 * Acts out files, locks and tools on one map keyed by full path. A directory is a flagged entry,
 * and what lies under it is found by path prefix alone. Starting a tool records its arguments,
 * creates its output entry and runs the test's function to the end before returning. The handle
 * the caller gets then has just an exit status left to give.
 */
#include "testing/fake_tools.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pelna {

namespace {

// A file's bytes, read as a platform file is.
class BytesFile : public PlatformFile {
 public:
  // Holds its own copy of the bytes, so a later put or removal of the path does not change what an
  // open file reads.
  explicit BytesFile(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t readAt(std::uint64_t offset, char* into, std::size_t n) override {
    // Checked before the subtraction below, which would wrap around for an offset past the end.
    // With 6 bytes, offset 4 and n 10, the read gives 2.
    if (offset >= bytes_.size()) return 0;
    const std::size_t got = std::min<std::size_t>(n, bytes_.size() - offset);
    std::memcpy(into, bytes_.data() + offset, got);
    return got;
  }
  void write(const char*, std::size_t) override { raiseFailure(kDeviceIoError, "writing"); }
  std::uint64_t length() override { return bytes_.size(); }
  FileFacts facts() override { return {true, 1, bytes_.size(), 0, 0}; }
  void sync() override {}
  void truncate(std::uint64_t) override { raiseFailure(kDeviceIoError, "truncating"); }
  void close() override {}

 private:
  std::string bytes_;
};

class FakeLock : public EntryLock {
 public:
  explicit FakeLock(bool regular) : regular_(regular) {}
  bool isRegularFile() override { return regular_; }

 private:
  bool regular_;
};

// The tool's function has already returned when this is built, so the first poll reports the end
// and there is nothing to wait for.
class EndedTool : public RunningTool {
 public:
  explicit EndedTool(int status) : status_(status) {}
  bool ended(bool& lost) override {
    lost = false;
    return true;
  }
  void pause(int) override {}
  int reap() override { return status_; }

 private:
  int status_;
};

}  // namespace

void FakeToolFiles::put(const std::string& path, const std::string& bytes) { entries_[path] = {false, bytes}; }

std::vector<std::string> FakeToolFiles::paths() const {
  std::vector<std::string> all;
  for (const auto& [path, e] : entries_) all.push_back(path);
  return all;
}

int FakeToolFiles::makeDirectory(const std::string& path) {
  // Refuses for a file at the path as well as a directory. The parent is not looked up.
  if (entries_.count(path) != 0) return EEXIST;
  entries_[path] = {true, ""};
  return 0;
}

void FakeToolFiles::removeDirectory(const std::string& path) { entries_.erase(path); }

CopyOutcome FakeToolFiles::copyInto(int, const std::string& to, char*, std::size_t) {
  CopyOutcome outcome;
  // An entry already at the target is left untouched and reported as a failure to open.
  if (entries_.count(to) != 0) {
    outcome.failed = CopyOutcome::Failed::opening;
    outcome.error = EEXIST;
    return outcome;
  }
  put(to, bundle);
  outcome.bytes = bundle.size();
  return outcome;
}

std::vector<TreeEntry> FakeToolFiles::walk(const std::string& directory, bool) {
  std::vector<TreeEntry> found;
  // The slash keeps neighbours apart: walking "/t/a" takes "/t/a/x" but not "/t/ab/x", nor "/t/a"
  // itself.
  const std::string prefix = directory + "/";
  for (const auto& [path, e] : entries_) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    found.push_back({path.substr(prefix.size()), true, !e.directory, e.directory, e.directory ? 0 : e.bytes.size()});
  }
  return found;
}

std::unique_ptr<PlatformFile> FakeToolFiles::openEntry(const std::string& path, int& error) {
  const auto it = entries_.find(path);
  if (it == entries_.end() || it->second.directory) {
    // `error` is written on failure alone; after a success it keeps the caller's value.
    error = it == entries_.end() ? ENOENT : EISDIR;
    return nullptr;
  }
  return std::make_unique<BytesFile>(it->second.bytes);
}

std::unique_ptr<PlatformFile> FakeToolFiles::openLog(const std::string& path) {
  int error = 0;
  return openEntry(path, error);
}

std::unique_ptr<EntryLock> FakeToolFiles::lock(const std::string& path, int& error) {
  const auto it = entries_.find(path);
  if (it == entries_.end()) {
    error = ENOENT;
    return nullptr;
  }
  return std::make_unique<FakeLock>(!it->second.directory);
}

int FakeToolFiles::createEmpty(const std::string& path) {
  if (entries_.count(path) != 0) return EEXIST;
  put(path, "");
  return 0;
}

PathKind FakeToolFiles::kindOf(const std::string& path) {
  const auto it = entries_.find(path);
  if (it == entries_.end()) return PathKind::none;
  return it->second.directory ? PathKind::ownDirectory : PathKind::regularFile;
}

void FakeToolFiles::removeFile(const std::string& path) {
  const auto it = entries_.find(path);
  // A directory at the path is left in place, with no error.
  if (it != entries_.end() && !it->second.directory) entries_.erase(it);
}

std::vector<std::string> FakeToolFiles::namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const TreeEntry& e : walk(directory, true)) {
    // walk gives paths relative to `directory`, so one with a slash lies deeper than a direct
    // child.
    if (e.path.find('/') == std::string::npos) names.push_back(e.path);
  }
  return names;
}

void FakeToolFiles::removeTree(const std::string& path) {
  const std::string prefix = path + "/";
  for (auto it = entries_.begin(); it != entries_.end();) {
    // erase gives back the next iterator, which is why the loop head has no increment: stepping
    // again would skip an entry.
    it = it->first == path || it->first.compare(0, prefix.size(), prefix) == 0 ? entries_.erase(it) : std::next(it);
  }
}

std::string FakeToolRunner::find(const std::string& name) {
  return tools_.count(name) != 0 ? "/usr/bin/" + name : "";
}

std::unique_ptr<RunningTool> FakeToolRunner::start(const ToolStart& how, int& error) {
  // Recorded ahead of the checks, so started() lists failed starts too.
  started_.push_back(how.argv);
  if (startError_ != 0) {
    error = startError_;
    return nullptr;
  }
  if (files_.has(how.output)) {
    error = EEXIST;
    return nullptr;
  }
  // Created before the tool is looked up, so its function finds the output there already, and a
  // start that ends in ENOENT leaves it behind empty.
  files_.put(how.output, "");
  // "/usr/bin/unzip" gives "unzip". A name without a slash is kept whole, as npos + 1 is 0. argv
  // must hold at least one string.
  const std::string name = how.argv[0].substr(how.argv[0].rfind('/') + 1);
  const auto it = tools_.find(name);
  if (it == tools_.end()) {
    error = ENOENT;
    return nullptr;
  }
  return std::make_unique<EndedTool>(it->second(how, files_));
}

}  // namespace pelna
