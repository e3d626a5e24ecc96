#include "command/dir_listing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "command/interpreter.h"
#include "dos/dos_name.h"
#include "maildir/listing.h"

namespace pelna::command {

namespace {

constexpr std::size_t kKeyLength = 11;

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

// What one worker listed: its rows (sorted once it is done), their names and their lines
// one after another.
struct Share {
  std::vector<Row> rows;
  std::vector<std::size_t> nameAt;  // each row's name in `names`, until the rows are sorted
  std::string names;
  std::string lines;
  std::size_t matched = 0;
  unsigned long long files = 0, bytes = 0;
};

// Takes the entries the pattern matches as DIR has always done: a file or directory the
// directory says is one counts as found even when it cannot be looked at (it is not listed
// then); a link or an entry of no stated type counts only when what it points at is there.
class DirTaker : public EntryTaker {
 public:
  explicit DirTaker(const std::string& pattern) : pattern_(pattern) {}
  std::array<Share, kMaxListingWorkers> shares;

  bool wanted(std::string_view name) const override { return matchesWildcard(pattern_, name); }

  void take(std::size_t worker, const ListedEntry& entry) override {
    Share& share = shares.at(worker);
    if (entry.statedFileOrDirectory || entry.lookedAt) ++share.matched;
    if (!entry.lookedAt) return;
    const ShortName shortForm = shortName(entry.name);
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
    row.name = nullptr;
    share.nameAt.push_back(share.names.size());
    share.names.append(entry.name);
    share.names.push_back('\0');
    row.modified = entry.modified;
    row.lineAt = share.lines.size();
    appendEntryStart(share.lines, shortForm, entry.directory, entry.size);
    row.lineLength = static_cast<std::uint32_t>(share.lines.size() - row.lineAt);
    share.rows.push_back(row);
    if (!entry.directory) {
      ++share.files;
      share.bytes += entry.size;
    }
  }

  void finished(std::size_t worker) override {
    Share& share = shares.at(worker);
    // The names no longer move once the worker is done.
    for (std::size_t i = 0; i < share.rows.size(); ++i) share.rows[i].name = share.names.data() + share.nameAt[i];
    std::sort(share.rows.begin(), share.rows.end(), listedBefore);
  }

 private:
  const std::string& pattern_;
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

ListedEntries listDirectory(CommandSystem& system, const std::string& directory, const std::string& pattern,
                            std::size_t maxThreads) {
  DirTaker taker(pattern);
  system.listEntries(directory, taker, maxThreads);
  std::array<Share, kMaxListingWorkers>& shares = taker.shares;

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
