#include "command/dir_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "command/interpreter.h"
#include "dos/dos_name.h"
#include "dos/failure.h"
#include "maildir/listing.h"
#include "platform/cores.h"

namespace pelna::command {

namespace {

// What one read of the directory asks for at most: the entries come a block at a time, and
// the threads take a block each.
constexpr std::size_t kBlockBytes = 32 * 1024;
constexpr std::size_t kMaxThreads = 8;
constexpr std::size_t kKeyLength = 11;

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

// A listed entry: its 8.3 name as the order's key, its name for a tie, and its line but for
// the date. The key is shortNameKey's text packed big-end first into two numbers, NULs past
// the extension: they order and compare as the text does, its shorter forms first.
struct Row {
  std::uint64_t keyHigh;
  std::uint32_t keyLow;
  std::uint32_t lineLength;
  const char* name;
  std::size_t lineAt;
  std::time_t modified;
};

bool listedBefore(const Row& a, const Row& b) {
  if (a.keyHigh != b.keyHigh) return a.keyHigh < b.keyHigh;
  if (a.keyLow != b.keyLow) return a.keyLow < b.keyLow;
  return std::strcmp(a.name, b.name) < 0;
}

// What one thread listed: its rows (sorted once it is done) and their lines one after another.
struct Share {
  std::vector<Row> rows;
  std::string lines;
  std::size_t matched = 0;
  unsigned long long files = 0, bytes = 0;
};

// Looks at every matching entry of the block, as DIR has always done: a file or directory
// the directory says is one counts as found even when it cannot be looked at (it is not
// listed then); a link or an entry of no stated type counts only when what it points at is there.
void takeBlock(const Block& block, int directory, const std::string& pattern, Share& share) {
  for (std::size_t at = 0; at < block.size; at += recordLength(block.bytes + at)) {
    const char* record = block.bytes + at;
    const char* name = recordName(record);
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || !matchesWildcard(pattern, name)) continue;
    struct stat st;
    const bool looked = ::fstatat(directory, name, &st, 0) == 0;
    const unsigned char type = recordType(record);
    if (type == DT_REG || type == DT_DIR || looked) ++share.matched;
    if (!looked) continue;
    const bool isDirectory = S_ISDIR(st.st_mode);
    const auto size = static_cast<unsigned long long>(st.st_size);
    const ShortName shortForm = shortName(name);
    // As shortNameKey has it: the base padded to 8 with blanks, then the extension.
    unsigned char key[kKeyLength] = {};
    const std::size_t baseLength = std::min<std::size_t>(shortForm.base.size(), 8);
    std::memcpy(key, shortForm.base.data(), baseLength);
    std::memset(key + baseLength, ' ', 8 - baseLength);
    std::memcpy(key + 8, shortForm.extension.data(), std::min<std::size_t>(shortForm.extension.size(), 3));
    Row row;
    row.keyHigh = 0;
    for (std::size_t i = 0; i < 8; ++i) row.keyHigh = row.keyHigh << 8 | key[i];
    row.keyLow = static_cast<std::uint32_t>(key[8]) << 16 | static_cast<std::uint32_t>(key[9]) << 8 | key[10];
    row.name = name;
    row.modified = st.st_mtime;
    row.lineAt = share.lines.size();
    appendEntryStart(share.lines, shortForm, isDirectory, size);
    row.lineLength = static_cast<std::uint32_t>(share.lines.size() - row.lineAt);
    share.rows.push_back(row);
    if (!isDirectory) {
      ++share.files;
      share.bytes += size;
    }
  }
}

// The blocks read so far, handed to the threads one at a time.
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

// Takes blocks until none is left, then puts the thread's rows in order.
void takeAll(BlockQueue& queue, bool wait, int directory, const std::string& pattern, Share& share) {
  Block block;
  while (queue.take(block, wait)) takeBlock(block, directory, pattern, share);
  std::sort(share.rows.begin(), share.rows.end(), listedBefore);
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

void appendEntryStart(std::string& out, const ShortName& name, bool directory, unsigned long long size) {
  char start[128];
  const int n = std::snprintf(start, sizeof start, directory ? "%s %-13s " : "%s %13s ",
                              maildir::listedNameColumns(name.base, name.extension).c_str(),
                              directory ? "<DIR>" : withSeparators(size).c_str());
  out.append(start, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof start) - 1)));
}

void appendEntryDate(std::string& out, std::time_t modified) {
  struct tm tm {};
  localtime_r(&modified, &tm);
  const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  const char half = tm.tm_hour < 12 ? 'a' : 'p';
  if (tm.tm_year < 0 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour < 0 ||
      tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59) {
    char odd[64];
    const int n = std::snprintf(odd, sizeof odd, "%02d-%02d-%02d  %2d:%02d%c", tm.tm_mon + 1, tm.tm_mday,
                                tm.tm_year % 100, hour12, tm.tm_min, half);
    out.append(odd, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof odd) - 1)));
    return;
  }
  // The same bytes as "%02d-%02d-%02d  %2d:%02d%c", for the fields' usual ranges.
  const auto two = [](char* at, int v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  char d[16];
  two(d, tm.tm_mon + 1);
  d[2] = '-';
  two(d + 3, tm.tm_mday);
  d[5] = '-';
  two(d + 6, tm.tm_year % 100);
  d[8] = ' ';
  d[9] = ' ';
  d[10] = hour12 >= 10 ? '1' : ' ';
  d[11] = static_cast<char>('0' + hour12 % 10);
  d[12] = ':';
  two(d + 13, tm.tm_min);
  d[15] = half;
  out.append(d, sizeof d);
}

ListedEntries listDirectory(const std::string& directory, const std::string& pattern, std::size_t maxThreads) {
  const Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    const int err = errno;
    raiseFailure(failureFromErrno(err, kPathNotFound), "reading directory " + directory);
  }

  // The threads start once the directory has shown itself large, and take blocks while the
  // rest is read; the reading thread joins them at the end.
  std::vector<std::unique_ptr<char[]>> storage;
  std::vector<Share> shares(1);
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
    if (!shared && seen >= kEntriesForThreads) {
      shared = true;
      const std::size_t threads =
          maxThreads == 0 ? threadsForWork(kMaxThreads, kMaxThreads) : std::min(maxThreads, kMaxThreads);
      // The shares are all made before any thread starts: the threads hold on to theirs.
      shares.resize(std::max<std::size_t>(threads, 1));
      try {
        for (std::size_t i = 1; i < threads; ++i) {
          helpers.emplace_back([&, i] {
            // A descriptor of its own: the threads do not share the open directory's counts.
            const int own = ::openat(dir.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
            takeAll(queue, true, own >= 0 ? own : dir.get(), pattern, shares[i]);
            if (own >= 0) ::close(own);
          });
        }
      } catch (const std::system_error&) {
        // Fewer threads take the blocks: the listing is the same.
      }
    }
  }
  queue.finish();
  takeAll(queue, false, dir.get(), pattern, shares[0]);
  for (std::thread& helper : helpers) helper.join();
  helpers.clear();

  ListedEntries listed;
  std::size_t lineBytes = 0;
  for (Share& share : shares) {
    listed.matched += share.matched;
    listed.files += share.files;
    listed.bytes += share.bytes;
    lineBytes += share.lines.size();
  }
  // The shares' lines merged in the order of the names.
  listed.lines.reserve(lineBytes + 18 * listed.matched);
  std::string date;
  std::time_t datedTime = 0;
  bool dated = false;
  std::vector<std::size_t> next(shares.size(), 0);
  for (;;) {
    std::size_t from = shares.size();
    for (std::size_t s = 0; s < shares.size(); ++s) {
      if (next[s] == shares[s].rows.size()) continue;
      if (from == shares.size() || listedBefore(shares[s].rows[next[s]], shares[from].rows[next[from]])) from = s;
    }
    if (from == shares.size()) break;
    const Row& row = shares[from].rows[next[from]++];
    listed.lines.append(shares[from].lines, row.lineAt, row.lineLength);
    // One thread turns the times into dates: the C library takes a lock for each.
    if (!dated || row.modified != datedTime) {
      date.clear();
      appendEntryDate(date, row.modified);
      datedTime = row.modified;
      dated = true;
    }
    listed.lines += date;
    listed.lines += "\r\n";
  }
  return listed;
}

}  // namespace pelna::command
