#include "unpack/counted_bundles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "maildir/journal_line.h"
#include "maildir/names.h"

namespace pelna::unpack {

namespace {

// The whole regular file `name`; false with `why` when it is there but cannot be read.
bool readWhole(const std::string& name, std::string& bytes, bool& found, std::string& why) {
  found = false;
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    why = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = name + " is not a regular file";
    return false;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = "cannot read " + name + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  found = true;
  return true;
}

}  // namespace

bool CountedBundles::load(std::string& why) {
  std::string bytes;
  bool found = false;
  if (!readWhole(maildir::kCountedRecord, bytes, found, why)) return false;
  for (std::string& k : maildir::keysIn(bytes)) keys_.insert(std::move(k));
  std::vector<std::string> folded;
  for (const std::string& name : maildir::countedJournalNames()) {
    std::string journal;
    if (!readWhole(name, journal, found, why)) return false;
    if (!found) continue;
    for (std::string& k : maildir::keysIn(journal)) keys_.insert(std::move(k));
    folded.push_back(name);
  }
  if (folded.empty()) return true;
  if (!save(why)) return false;
  for (const std::string& name : folded) ::unlink(name.c_str());
  return true;
}

bool CountedBundles::keepOnly(const std::unordered_set<std::string>& inbound,
                              const std::unordered_set<std::string>& setAside, std::string& why) {
  const std::size_t before = keys_.size();
  std::erase_if(keys_, [&](const std::string& k) {
    return inbound.count(k) == 0 && setAside.count(k.substr(0, k.rfind(':') + 1)) == 0;
  });
  return keys_.size() == before || save(why);
}

bool CountedBundles::save(std::string& why) {
  if (keys_.empty()) {
    if (::unlink(maildir::kCountedRecord) != 0 && errno != ENOENT) {
      why = std::string("cannot remove ") + maildir::kCountedRecord + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  std::vector<std::string> sorted(keys_.begin(), keys_.end());
  std::sort(sorted.begin(), sorted.end());
  std::string text;
  for (const std::string& k : sorted) text.append(k).append("\n");
  ::unlink(maildir::kCountedRecordDraft);
  const int fd = ::open(maildir::kCountedRecordDraft, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0;
  std::size_t at = 0;
  while (ok && at < text.size()) {
    const ssize_t w = ::write(fd, text.data() + at, text.size() - at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      ok = false;
      break;
    }
    at += static_cast<std::size_t>(w);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  const int error = errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) ok = false;
  if (ok && ::rename(maildir::kCountedRecordDraft, maildir::kCountedRecord) != 0) ok = false;
  if (!ok) {
    why = std::string("cannot write ") + maildir::kCountedRecord + ": " + std::strerror(errno != 0 ? errno : error);
    ::unlink(maildir::kCountedRecordDraft);
    return false;
  }
  if (const int d = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return true;
}

}  // namespace pelna::unpack
