#include "testing/memory_platform.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "dos/dos_name.h"
#include "dos/failure.h"
#include "dos/path_parts.h"
#include "dos/text.h"
#include "dos/text_functions.h"
#include "platform/lock_handoff.h"

namespace pelna::testing {

namespace {

// Turns backslashes into slashes and strips each leading "./", so ".\IN\A.PKT" becomes "IN/A.PKT".
// Case is kept; callers fold it where they need to.
std::string normal(const std::string& name) {
  std::string n = name;
  for (char& c : n) {
    if (c == '\\') c = '/';
  }
  while (n.rfind("./", 0) == 0) n.erase(0, 2);
  return n;
}

// A name without a slash lies in "", the current directory.
std::string dirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// A handle that holds no bytes and no position of its own: two handles on one key see each other's
// writes. Once the key is removed or renamed, files.at throws std::out_of_range.
class MemoryFile : public PlatformFile {
 public:
  MemoryFile(MemoryFileSystem& fs, std::string key, bool regular = true)
      : fs_(fs), key_(std::move(key)), regular_(regular) {}
  std::size_t readAt(std::uint64_t offset, char* into, std::size_t n) override {
    if (!regular_) raiseSystemFailure(EISDIR, "reading " + key_, kDeviceIoError);
    const std::string& bytes = fs_.files.at(key_);
    // This also keeps the subtraction below from wrapping around.
    if (offset >= bytes.size()) return 0;
    const std::size_t take = std::min<std::size_t>(n, bytes.size() - offset);
    bytes.copy(into, take, offset);
    return take;
  }
  void write(const char* bytes, std::size_t n) override {
    fs_.changing("write", key_);
    std::size_t take = n;
    if (fs_.diskSpace >= 0 && static_cast<long long>(n) > fs_.diskSpace) {
      // A full disk takes what still fits: with 5 bytes left and n = 8, 5 are appended, diskSpace
      // falls to 0 and ENOSPC is raised.
      take = static_cast<std::size_t>(fs_.diskSpace);
    }
    fs_.files.at(key_).append(bytes, take);
    if (fs_.diskSpace >= 0) fs_.diskSpace -= static_cast<long long>(take);
    if (take < n) raiseSystemFailure(ENOSPC, "disk full");
  }
  std::uint64_t length() override { return fs_.files.at(key_).size(); }
  FileFacts facts() override {
    if (!regular_) return {false, 0, 0, 0, 0};
    return {true, fs_.inodeOf(key_), fs_.files.at(key_).size(), 0, 0};
  }
  void sync() override { fs_.changing("sync", key_); }
  void truncate(std::uint64_t length) override {
    fs_.changing("truncate", key_);
    std::string& bytes = fs_.files.at(key_);
    // Only shortens; a greater length leaves the file as it is. The freed bytes go back to
    // diskSpace only when there is a limit, since adding to -1 would create one.
    if (length < bytes.size()) {
      if (fs_.diskSpace >= 0) fs_.diskSpace += static_cast<long long>(bytes.size() - length);
      bytes.resize(length);
    }
  }
  void close() override {}

 private:
  MemoryFileSystem& fs_;
  std::string key_;
  bool regular_;
};

}  // namespace

// Without "" in the set, names with no slash would fail the directory checks in open and make.
MemoryFileSystem::MemoryFileSystem() { directories.insert(""); }

void MemoryFileSystem::put(const std::string& name, const std::string& bytes) {
  const std::string key = normal(name);
  files[key] = bytes;
  // Forgetting the inode gives the replaced file a new one, so facts taken earlier no longer match
  // it even when the size is the same.
  inodes_.erase(key);
  // Registers every directory on the way up: "A/B/C.PKT" adds "A/B" and "A".
  for (std::string d = dirOf(key); !d.empty(); d = dirOf(d)) directories.insert(upperCase(d));
}

// When several names differ only in case and none is exact, the first in map order wins. Links are
// not looked at.
std::string MemoryFileSystem::find(const std::string& name) const {
  const std::string key = normal(name);
  if (files.count(key) != 0) return key;
  for (const auto& entry : files) {
    if (upperCase(entry.first) == upperCase(key)) return entry.first;
  }
  return "";
}

std::string MemoryFileSystem::get(const std::string& name) const {
  const std::string key = find(name);
  if (key.empty()) throw std::out_of_range("no file " + name);
  return files.at(key);
}

bool MemoryFileSystem::has(const std::string& name) const { return !find(name).empty(); }

std::unique_ptr<PlatformFile> MemoryFileSystem::open(const std::string& name, OpenMode mode,
                                                     std::string& identity) {
  const std::string key = normal(name);
  const auto injected = openFailures.find(upperCase(key));
  if (injected != openFailures.end()) raiseFailure(injected->second, "opening " + name);
  if (directories.count(upperCase(dirOf(key))) == 0) raiseFailure(kPathNotFound, "path not found");
  if (directories.count(upperCase(key)) != 0) raiseFailure(kPathFileAccessError, name + " is a directory");
  identity = find(key);
  if (mode == OpenMode::newOutput && !identity.empty()) raiseFailure(kFileAlreadyExists, "already there: " + name);
  if (identity.empty()) {
    if (mode == OpenMode::read) raiseFailure(kFileNotFound, "file not found: " + name);
    const std::string dir = dirOf(key);
    identity = (dir.empty() ? "" : dir + "/") + lowerCase(lastPathPart(key));
    changing("create", identity);
    files[identity] = "";
  }
  if (mode == OpenMode::output) {
    changing("truncate", identity);
    files[identity].clear();
  }
  return std::make_unique<MemoryFile>(*this, identity);
}

bool MemoryFileSystem::exists(const std::string& name) {
  return has(name) || directories.count(upperCase(normal(name))) != 0;
}

std::vector<std::string> MemoryFileSystem::match(const std::string& pattern) {
  const std::string key = normal(pattern);
  const std::string dir = upperCase(dirOf(key));
  if (directories.count(dir) == 0) raiseFailure(kPathNotFound, "path not found");
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& entry : files) {
    if (upperCase(dirOf(entry.first)) == dir && matchesWildcard(lastPathPart(key), lastPathPart(entry.first))) {
      found.emplace_back(shortNameKey(lastPathPart(entry.first)), entry.first);
    }
  }
  // In the order of the real layer: by 8.3 name.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(std::move(f.second));
  return names;
}

void MemoryFileSystem::remove(const std::string& identity) {
  changing("remove", identity);
  if (protectedFiles.count(upperCase(identity)) != 0) raiseSystemFailure(EPERM, "protected");
  // A link is erased only when no file has that name.
  if (files.erase(identity) == 0 && links.erase(identity) == 0) raiseSystemFailure(ENOENT, "file not found");
  inodes_.erase(identity);
}

bool MemoryFileSystem::renameUnlessTaken(const std::string& identity, const std::string& newName) {
  const std::string dir = dirOf(identity);
  const std::string target = (dir.empty() ? "" : dir + "/") + newName;
  if (has(target) || directories.count(upperCase(target)) != 0) return false;
  if (protectedFiles.count(upperCase(identity)) != 0) raiseFailure(kPathFileAccessError, "protected");
  if (files.count(identity) == 0) raiseFailure(kFileNotFound, "file not found");
  changing("rename", target);
  move(identity, target);
  return true;
}

void MemoryFileSystem::removeName(const std::string& name) {
  if (directories.count(upperCase(normal(name))) != 0) raiseFailure(kPathFileAccessError, "a directory");
  const std::string key = find(name);
  if (key.empty()) raiseFailure(kFileNotFound, "file not found");
  // Passing on the stored key lets remove find the exact entry, announce the change and apply the
  // protection.
  remove(key);
}

std::string MemoryFileSystem::whyNotWritable(const std::string& name) {
  const auto reason = notWritable.find(upperCase(normal(name)));
  if (reason != notWritable.end()) return reason->second;
  return diskSpace == 0 ? kNoSpaceLeft : "";
}

std::optional<std::string> MemoryFileSystem::pathOf(const std::string& name) {
  const std::string key = normal(name);
  if (!isDirectory(dirOf(key))) raiseFailure(kPathNotFound, "path not found: " + name);
  if (isDirectory(key)) return key;
  const std::string found = find(key);
  if (found.empty()) return std::nullopt;
  return found;
}

std::string MemoryFileSystem::pathForNew(const std::string& name) {
  if (const auto found = pathOf(name)) return *found;
  const std::string key = normal(name);
  const std::string dir = dirOf(key);
  return (dir.empty() ? "" : dir + "/") + lowerCase(lastPathPart(key));
}

std::optional<EntryKind> MemoryFileSystem::entryKind(const std::string& path) {
  const std::string key = path == "." ? "" : normal(path);
  if (const auto special = specialEntries.find(key); special != specialEntries.end()) return special->second;
  if (files.count(key) != 0) return EntryKind::regular;
  if (isDirectory(key)) return EntryKind::directory;
  return std::nullopt;
}

bool MemoryFileSystem::mayReadDirectory(const std::string& path) {
  const std::string key = path == "." ? "" : normal(path);
  return isDirectory(key) && refusedPaths.count(upperCase(key)) == 0;
}

bool MemoryFileSystem::mayWriteDirectory(const std::string& path) { return mayReadDirectory(path); }

bool MemoryFileSystem::mayWriteFile(const std::string& path) {
  const std::string key = normal(path);
  return files.count(key) != 0 && refusedPaths.count(upperCase(key)) == 0;
}

std::optional<std::string> MemoryFileSystem::findExecutable(const std::string& word) {
  if (programs.count(word) == 0) return std::nullopt;
  return word.find('/') != std::string::npos ? word : "/usr/bin/" + word;
}

std::unique_ptr<PlatformFile> MemoryFileSystem::openForReplacing(const std::string& path) {
  const std::string key = normal(path);
  if (isDirectory(key)) raiseSystemFailure(EISDIR, "opening " + path);
  if (files.count(key) == 0) {
    changing("create", key);
    return make(key);
  }
  changing("truncate", key);
  files[key].clear();
  return std::make_unique<MemoryFile>(*this, key);
}

std::unique_ptr<PlatformFile> MemoryFileSystem::openToRead(const std::string& path) {
  const std::string key = normal(path);
  if (isDirectory(key)) raiseFailure(kPathFileAccessError, path + " is not a regular file");
  if (files.count(key) == 0) return nullptr;
  return std::make_unique<MemoryFile>(*this, key);
}

// Finds or hands out a number in one step under the lock, as readers on several threads may ask at
// once. Numbers start at 1 and grow, so a new file never gets an old one's. The other methods
// touch inodes_ without the lock and so must not run beside readers.
std::uint64_t MemoryFileSystem::inodeOf(const std::string& key) const {
  const std::lock_guard<std::mutex> hold(inodesLock_.mutex);
  const auto [at, made] = inodes_.try_emplace(key, 0);
  if (made) at->second = ++lastInode_;
  return at->second;
}

void MemoryFileSystem::changing(const std::string& call, const std::string& name) {
  if (beforeChange) beforeChange(call, name);
}

bool MemoryFileSystem::isDirectory(const std::string& key) const { return directories.count(upperCase(key)) != 0; }

bool MemoryFileSystem::taken(const std::string& key) const {
  return files.count(key) != 0 || links.count(key) != 0 || isDirectory(key);
}

// Neither announces the change nor checks `to`; callers do what they need of that first.
void MemoryFileSystem::move(const std::string& from, const std::string& to) {
  if (files.count(from) == 0 && links.count(from) == 0) raiseSystemFailure(ENOENT, "renaming " + from);
  if (links.erase(from) != 0) {
    links.insert(to);
    return;
  }
  // Read before the entry is erased, so that the file keeps its inode under the new name.
  const std::uint64_t inode = inodeOf(from);
  std::string bytes = std::move(files.at(from));
  files.erase(from);
  inodes_.erase(from);
  files[to] = std::move(bytes);
  inodes_[to] = inode;
}

// Empties whatever file is stored at `key`, so callers first make sure that none is there.
std::unique_ptr<PlatformFile> MemoryFileSystem::make(const std::string& key) {
  if (!isDirectory(dirOf(key))) raiseSystemFailure(ENOENT, "opening " + key, kPathNotFound);
  files[key] = "";
  inodes_.erase(key);
  return std::make_unique<MemoryFile>(*this, key);
}

std::unique_ptr<PlatformFile> MemoryFileSystem::createNew(const std::string& identity) {
  const std::string key = normal(identity);
  // Announced before the check, so a file that the hook puts here makes the creation fail, as a
  // race with another process would.
  changing("create", key);
  if (taken(key)) throw Failure(kFileAlreadyExists, "already there: " + identity, EEXIST);
  return make(key);
}

std::unique_ptr<PlatformFile> MemoryFileSystem::openForAppending(const std::string& identity) {
  const std::string key = normal(identity);
  if (links.count(key) != 0) raiseSystemFailure(ELOOP, "opening " + identity);
  if (isDirectory(key)) raiseSystemFailure(EISDIR, "opening " + identity);
  // Opening an existing file changes nothing and is not announced; its writes are.
  if (files.count(key) != 0) return std::make_unique<MemoryFile>(*this, key);
  changing("append", key);
  return make(key);
}

// A missing file gives nullptr, not a failure. A directory opens as a handle that is not regular
// and whose reads raise EISDIR.
std::unique_ptr<PlatformFile> MemoryFileSystem::openExisting(const std::string& identity) {
  const std::string key = normal(identity);
  if (links.count(key) != 0) raiseSystemFailure(ELOOP, "opening " + identity);
  if (isDirectory(key)) return std::make_unique<MemoryFile>(*this, key, false);
  if (files.count(key) == 0) return nullptr;
  return std::make_unique<MemoryFile>(*this, key);
}

// An empty result means that nothing has the name; links and directories give facts that are not
// regular.
std::optional<FileFacts> MemoryFileSystem::factsOf(const std::string& identity) {
  const std::string key = normal(identity);
  if (files.count(key) != 0) return FileFacts{true, inodeOf(key), files.at(key).size(), 0, 0};
  if (links.count(key) != 0) return FileFacts{false, inodeOf(key), 0, 0, 0};
  if (isDirectory(key)) return FileFacts{};
  return std::nullopt;
}

std::vector<std::string> MemoryFileSystem::list(const std::string& directory) {
  const std::string dir = directory == "." ? "" : normal(directory);
  if (!isDirectory(dir)) raiseSystemFailure(ENOENT, "reading directory " + directory, kPathNotFound);
  std::set<std::string> names;
  for (const auto& entry : files) {
    if (dirOf(entry.first) == dir) names.insert(lastPathPart(entry.first));
  }
  for (const std::string& link : links) {
    if (dirOf(link) == dir) names.insert(lastPathPart(link));
  }
  for (const std::string& d : directories) {
    if (!d.empty() && dirOf(d) == upperCase(dir)) names.insert(lastPathPart(d));
  }
  return {names.begin(), names.end()};
}

bool MemoryFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
  changing("rename", normal(to));
  if (taken(normal(to))) return false;
  move(normal(from), normal(to));
  return true;
}

void MemoryFileSystem::renameOver(const std::string& from, const std::string& to) {
  changing("rename", normal(to));
  if (isDirectory(normal(to))) raiseSystemFailure(EISDIR, "renaming " + from);
  if (!taken(normal(from))) raiseSystemFailure(ENOENT, "renaming " + from);
  // Must come before the erasing below, which would delete the file itself.
  if (normal(from) == normal(to)) return;
  files.erase(normal(to));
  links.erase(normal(to));
  move(normal(from), normal(to));
}

// The inode tells a replaced file from the one whose facts were taken, so a newer file is left
// alone.
bool MemoryFileSystem::removeIfUnchanged(const std::string& identity, const FileFacts& facts) {
  const std::optional<FileFacts> now = factsOf(identity);
  if (!now || !now->regular || *now != facts) return false;
  remove(normal(identity));
  return true;
}

std::optional<std::string> MemoryCommandSystem::findEntry(const std::string& name) {
  std::string key = normal(name);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  if (key == "." || key.empty()) return ".";
  if (files_.directories.count(upperCase(dirOf(key))) == 0) raiseFailure(kPathNotFound, "path not found: " + name);
  if (files_.directories.count(upperCase(key)) != 0) return upperCase(key);
  if (files_.files.count(key) != 0 || files_.links.count(key) != 0) return key;
  for (const auto& entry : files_.files) {
    if (upperCase(entry.first) == upperCase(key)) return entry.first;
  }
  return std::nullopt;
}

std::string MemoryCommandSystem::pathForCreating(const std::string& name) {
  if (const auto found = findEntry(name)) return *found;
  const std::string key = normal(name);
  const std::string dir = dirOf(key);
  return (dir.empty() ? "" : dir + "/") + lowerCase(lastPathPart(key));
}

std::vector<std::string> MemoryCommandSystem::findMatches(const std::string& pattern) {
  return files_.match(pattern);
}

bool MemoryCommandSystem::isDirectory(const std::string& path) {
  return path == "." || files_.directories.count(upperCase(normal(path))) != 0;
}

bool MemoryCommandSystem::removeFile(const std::string& path) {
  try {
    files_.remove(path);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

void MemoryCommandSystem::listEntries(const std::string& path, EntryTaker& taker, std::size_t maxWorkers) {
  workersAsked = maxWorkers;
  std::string dir = path == "." ? "" : normal(path);
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (!isDirectory(dir.empty() ? "." : dir)) raiseSystemFailure(ENOENT, "reading directory " + path, kPathNotFound);
  // The directories are kept folded: the entries are those whose directory folds to it.
  const std::string folded = upperCase(dir);
  std::map<std::string, ListedEntry> entries;
  for (const auto& [key, bytes] : files_.files) {
    if (upperCase(dirOf(key)) != folded) continue;
    const auto time = modified.find(key);
    entries.emplace(lastPathPart(key), ListedEntry{{}, true, true, false, bytes.size(), time == modified.end() ? 0 : time->second});
  }
  for (const std::string& link : files_.links) {
    if (upperCase(dirOf(link)) == folded) entries.emplace(lastPathPart(link), ListedEntry{{}, false, false, false, 0, 0});
  }
  for (const std::string& d : files_.directories) {
    if (!d.empty() && dirOf(d) == folded) entries.emplace(lastPathPart(d), ListedEntry{{}, true, true, true, 0, 0});
  }
  // Dealt to the workers in turn, as blocks of a large directory go to several threads.
  const std::size_t workers = maxWorkers == 0 ? 1 : std::min(maxWorkers, kMaxListingWorkers);
  std::size_t next = 0;
  for (auto& [name, entry] : entries) {
    if (!taker.wanted(name)) continue;
    entry.name = name;
    taker.take(next++ % workers, entry);
  }
  for (std::size_t w = 0; w < workers; ++w) taker.finished(w);
}

bool MemoryCommandSystem::redirectInput(const std::string& path) {
  if (!path.empty() && files_.files.count(path) == 0) return false;
  input = path;
  return true;
}

bool MemoryCommandSystem::redirectOutput(const std::string& path, bool append) {
  if (path.empty()) {
    discarded_ = true;
    output_.clear();
    return true;
  }
  if (files_.directories.count(upperCase(dirOf(path))) == 0 || files_.directories.count(upperCase(path)) != 0) {
    return false;
  }
  if (!append || files_.files.count(path) == 0) files_.files[path] = "";
  output_ = path;
  discarded_ = false;
  return true;
}

std::uint64_t MemoryCommandSystem::outputLength() {
  return output_.empty() ? 0 : files_.files.at(output_).size();
}

void MemoryCommandSystem::cutOutput(std::uint64_t length) {
  if (!output_.empty() && files_.files.at(output_).size() > length) files_.files.at(output_).resize(length);
}

int MemoryCommandSystem::writeOutput(std::string_view bytes) {
  if (failWritesWith != 0) {
    if (outputError_ == 0) outputError_ = failWritesWith;
    // As a full disk takes part of what is written.
    if (!output_.empty()) files_.files.at(output_).append(bytes.substr(0, bytes.size() / 2));
    return failWritesWith;
  }
  if (discarded_) return 0;
  (output_.empty() ? out : files_.files.at(output_)).append(bytes);
  return 0;
}

std::optional<int> MemoryCommandSystem::runProgram(const std::vector<std::string>& args) {
  if (unstartable.count(args.at(0)) != 0) return std::nullopt;
  programs.push_back({args, mayTakeHandedLock(args.at(0))});
  return statusOf ? statusOf(args) : 0;
}

int FakeCommands::run(const std::string& line) {
  // A failed start is not logged.
  if (failWith != 0) raiseFailure(failWith, "cannot start the interpreter");
  log.push_back(line);
  // Runs before statusOf, so the status can depend on what the command did.
  if (onRun) onRun(line);
  return statusOf ? statusOf(line) : 0;
}

}  // namespace pelna::testing
