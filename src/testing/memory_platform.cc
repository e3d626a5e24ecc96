#include "testing/memory_platform.h"

#include <algorithm>
#include <stdexcept>

#include "dos/dos_name.h"
#include "dos/failure.h"
#include "dos/text.h"
#include "dos/text_functions.h"

namespace pelna::testing {

namespace {

std::string normal(const std::string& name) {
  std::string n = name;
  for (char& c : n) {
    if (c == '\\') c = '/';
  }
  while (n.rfind("./", 0) == 0) n.erase(0, 2);
  return n;
}

std::string dirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class MemoryFile : public PlatformFile {
 public:
  MemoryFile(MemoryFileSystem& fs, std::string key) : fs_(fs), key_(std::move(key)) {}
  std::size_t readAt(std::uint64_t offset, char* into, std::size_t n) override {
    const std::string& bytes = fs_.files.at(key_);
    if (offset >= bytes.size()) return 0;
    const std::size_t take = std::min<std::size_t>(n, bytes.size() - offset);
    bytes.copy(into, take, offset);
    return take;
  }
  void write(const char* bytes, std::size_t n) override {
    std::size_t take = n;
    if (fs_.diskSpace >= 0 && static_cast<long long>(n) > fs_.diskSpace) {
      take = static_cast<std::size_t>(fs_.diskSpace);
    }
    fs_.files.at(key_).append(bytes, take);
    if (fs_.diskSpace >= 0) fs_.diskSpace -= static_cast<long long>(take);
    if (take < n) raiseFailure(kDiskFull, "disk full");
  }
  std::uint64_t length() override { return fs_.files.at(key_).size(); }
  void close() override {}

 private:
  MemoryFileSystem& fs_;
  std::string key_;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() { directories.insert(""); }

void MemoryFileSystem::put(const std::string& name, const std::string& bytes) {
  const std::string key = normal(name);
  files[key] = bytes;
  for (std::string d = dirOf(key); !d.empty(); d = dirOf(d)) directories.insert(upperCase(d));
}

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
    identity = (dir.empty() ? "" : dir + "/") + lowerCase(baseOf(key));
    files[identity] = "";
  }
  if (mode == OpenMode::output) files[identity].clear();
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
    if (upperCase(dirOf(entry.first)) == dir && matchesWildcard(baseOf(key), baseOf(entry.first))) {
      found.emplace_back(shortNameKey(baseOf(entry.first)), entry.first);
    }
  }
  // In the order of the real layer: by 8.3 name.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(std::move(f.second));
  return names;
}

void MemoryFileSystem::remove(const std::string& identity) {
  if (protectedFiles.count(upperCase(identity)) != 0) raiseFailure(kPathFileAccessError, "protected");
  if (files.erase(identity) == 0) raiseFailure(kFileNotFound, "file not found");
}

bool MemoryFileSystem::renameUnlessTaken(const std::string& identity, const std::string& newName) {
  const std::string dir = dirOf(identity);
  const std::string target = (dir.empty() ? "" : dir + "/") + newName;
  if (has(target) || directories.count(upperCase(target)) != 0) return false;
  if (protectedFiles.count(upperCase(identity)) != 0) raiseFailure(kPathFileAccessError, "protected");
  const auto node = files.extract(identity);
  if (node.empty()) raiseFailure(kFileNotFound, "file not found");
  files[target] = node.mapped();
  return true;
}

void MemoryFileSystem::removeName(const std::string& name) {
  if (directories.count(upperCase(normal(name))) != 0) raiseFailure(kPathFileAccessError, "a directory");
  const std::string key = find(name);
  if (key.empty()) raiseFailure(kFileNotFound, "file not found");
  remove(key);
}

std::string MemoryFileSystem::whyNotWritable(const std::string& name) {
  const auto reason = notWritable.find(upperCase(normal(name)));
  if (reason != notWritable.end()) return reason->second;
  return diskSpace == 0 ? kNoSpaceLeft : "";
}

int FakeCommands::run(const std::string& line) {
  if (failWith != 0) raiseFailure(failWith, "cannot start the interpreter");
  log.push_back(line);
  if (onRun) onRun(line);
  return statusOf ? statusOf(line) : 0;
}

}  // namespace pelna::testing
