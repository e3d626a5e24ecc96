#include "platform/command_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "dos/failure.h"
#include "platform/cores.h"
#include "platform/lock_handoff.h"
#include "platform/names_posix.h"
#include "platform/process.h"

namespace pelna {

namespace {

// What one read of the directory asks for at most: the entries come a block at a time, and
// the workers take a block each.
constexpr std::size_t kBlockBytes = 32 * 1024;

// A block of entries as the directory gave them (struct dirent64 records, one after another).
struct Block {
  const char* bytes;
  std::size_t size;
};

// A record's length, its type and its name.
std::size_t recordLength(const char* record) {
  unsigned short length;
  std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
  return length;
}
unsigned char recordType(const char* record) {
  unsigned char type;
  std::memcpy(&type, record + offsetof(struct dirent64, d_type), sizeof type);
  return type;
}
const char* recordName(const char* record) { return record + offsetof(struct dirent64, d_name); }

std::size_t recordsIn(const Block& block) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < block.size; at += recordLength(block.bytes + at)) ++n;
  return n;
}

// Looks at every entry of the block that the taker wants, once, following a link.
void takeBlock(const Block& block, int directory, EntryTaker& taker, std::size_t worker) {
  for (std::size_t at = 0; at < block.size; at += recordLength(block.bytes + at)) {
    const char* record = block.bytes + at;
    const char* name = recordName(record);
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || !taker.wanted(name)) continue;
    struct stat st;
    const bool looked = ::fstatat(directory, name, &st, 0) == 0;
    const unsigned char type = recordType(record);
    ListedEntry entry{name, type == DT_REG || type == DT_DIR, looked, false, 0, 0};
    if (looked) {
      entry.directory = S_ISDIR(st.st_mode);
      entry.size = static_cast<std::uint64_t>(st.st_size);
      entry.modified = st.st_mtime;
    }
    taker.take(worker, entry);
  }
}

// The blocks read so far, handed to the workers one at a time.
class BlockQueue {
 public:
  void add(const Block& block) {
    {
      std::lock_guard lock(mutex_);
      blocks_.push_back(block);
    }
    ready_.notify_one();
  }
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    ready_.notify_all();
  }
  // The next block not yet taken; false once there is none and none will come.
  bool take(Block& block, bool wait) {
    std::unique_lock lock(mutex_);
    if (wait) ready_.wait(lock, [&] { return next_ < blocks_.size() || finished_; });
    if (next_ == blocks_.size()) return false;
    block = blocks_[next_++];
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Block> blocks_;
  std::size_t next_ = 0;
  bool finished_ = false;
};

// Takes blocks until none is left, then tells the taker.
void takeAll(BlockQueue& queue, bool wait, int directory, EntryTaker& taker, std::size_t worker) {
  Block block;
  while (queue.take(block, wait)) takeBlock(block, directory, taker, worker);
  taker.finished(worker);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> PosixCommandSystem::findEntry(const std::string& name) { return pelna::findEntry(name); }

std::string PosixCommandSystem::pathForCreating(const std::string& name) { return pelna::pathForCreating(name); }

std::vector<std::string> PosixCommandSystem::findMatches(const std::string& pattern) {
  return pelna::findMatches(pattern);
}

bool PosixCommandSystem::isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string PosixCommandSystem::currentDirectory() {
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
}

std::uint64_t PosixCommandSystem::freeBytes(const std::string& path) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return 0;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

bool PosixCommandSystem::removeFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

void PosixCommandSystem::listEntries(const std::string& path, EntryTaker& taker, std::size_t maxWorkers) {
  const Descriptor dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    const int err = errno;
    raiseFailure(failureFromErrno(err, kPathNotFound), "reading directory " + path);
  }

  // The workers start once the directory has shown itself large, and take blocks while the
  // rest is read; the reading thread is the first of them and joins the others at the end.
  std::vector<std::unique_ptr<char[]>> storage;
  std::vector<std::thread> helpers;
  BlockQueue queue;
  // However the reading ends, the threads are told that no more blocks come, and waited for.
  struct JoinedAtEnd {
    BlockQueue& queue;
    std::vector<std::thread>& threads;
    ~JoinedAtEnd() {
      queue.finish();
      for (std::thread& t : threads) {
        if (t.joinable()) t.join();
      }
    }
  } joined{queue, helpers};
  std::size_t seen = 0;
  bool shared = false;
  // A read that fails ends the listing, as the end of the directory does.
  // The blocks are not cleared first: the pages the directory does not fill are never touched.
  for (auto bytes = std::make_unique_for_overwrite<char[]>(kBlockBytes);;) {
    const ssize_t got = ::getdents64(dir.get(), bytes.get(), kBlockBytes);
    if (got <= 0) break;
    const Block block{bytes.get(), static_cast<std::size_t>(got)};
    storage.push_back(std::move(bytes));
    bytes = std::make_unique_for_overwrite<char[]>(kBlockBytes);
    queue.add(block);
    seen += recordsIn(block);
    if (!shared && seen >= kEntriesForWorkers) {
      shared = true;
      const std::size_t workers = maxWorkers == 0 ? threadsForWork(kMaxListingWorkers, kMaxListingWorkers)
                                                  : std::min(maxWorkers, kMaxListingWorkers);
      try {
        for (std::size_t i = 1; i < workers; ++i) {
          helpers.emplace_back([&, i] {
            // A descriptor of its own: the threads do not share the open directory's counts.
            const int own = ::openat(dir.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
            takeAll(queue, true, own >= 0 ? own : dir.get(), taker, i);
            if (own >= 0) ::close(own);
          });
        }
      } catch (const std::system_error&) {
        // Fewer threads take the blocks: the listing is the same.
      }
    }
  }
  queue.finish();
  takeAll(queue, false, dir.get(), taker, 0);
  for (std::thread& helper : helpers) helper.join();
  helpers.clear();
}

bool PosixCommandSystem::redirectInput(const std::string& path) {
  const int descriptor = ::open(path.empty() ? "/dev/null" : path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  std::fflush(stdin);
  ::dup2(descriptor, STDIN_FILENO);
  ::close(descriptor);
  return true;
}

bool PosixCommandSystem::redirectOutput(const std::string& path, bool append) {
  const int descriptor = path.empty() ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                      : ::open(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  std::fflush(stdout);
  ::dup2(descriptor, STDOUT_FILENO);
  ::close(descriptor);
  return true;
}

std::uint64_t PosixCommandSystem::outputLength() {
  struct stat st;
  return ::fstat(STDOUT_FILENO, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void PosixCommandSystem::cutOutput(std::uint64_t length) {
  if (::ftruncate(STDOUT_FILENO, static_cast<off_t>(length)) != 0) {
    // Nothing more to do: the caller tells that the output was not written whole.
  }
}

int PosixCommandSystem::writeOutput(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) return 0;
  const int err = errno != 0 ? errno : EIO;
  if (outputError_ == 0) outputError_ = err;
  return err;
}

int PosixCommandSystem::flushOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0 && outputError_ == 0) outputError_ = errno != 0 ? errno : EIO;
  if (outputError_ == 0 && std::ferror(stdout)) outputError_ = EIO;
  return outputError_;
}

void PosixCommandSystem::writeError(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stderr); }

std::string PosixCommandSystem::errorText(int error) { return std::strerror(error); }

std::optional<int> PosixCommandSystem::runProgram(const std::vector<std::string>& args) {
  std::fflush(stdout);
  // The lock is let go of before the wait, so that when pelna is killed the lock goes with
  // pelna, not with an interpreter that has yet to notice.
  ProcessSetup setup;
  const int lock = handOnLock(std::getenv(kRunLockVariable), args.at(0), setup);
  int err = 0;
  const int pid = startProcess(args, setup, err);
  if (lock >= 0) ::close(lock);
  if (pid < 0) return std::nullopt;
  return waitForProcess(pid);
}

}  // namespace pelna
