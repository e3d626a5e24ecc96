#include "unpack/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "maildir/journal_line.h"
#include "maildir/names.h"
#include "unpack/bundle_key.h"

namespace pelna::unpack {

namespace {

// The most of a journal a replay reads: 10,000 entries a bundle, many bundles.
constexpr std::size_t kLongestJournal = 256u << 20;

}  // namespace

ReplayPlan planReplay(std::string_view journal, const std::function<std::optional<EntryFacts>(const std::string&)>& look,
                      const std::function<bool(const std::string&)>& here) {
  ReplayPlan plan;
  for (const maildir::JournalLine& line : maildir::journalLines(journal)) {
    if (!line.ignored.empty()) {
      plan.ignored.push_back("line " + std::to_string(line.number) + ": " + line.ignored);
      continue;
    }
    const std::optional<EntryFacts> facts = look(line.name);
    if (!facts) continue;  // deleted after it was counted, or never placed
    if (!facts->regular || facts->identity != line.identity) {
      ++plan.notOurs;
      continue;
    }
    if (here(line.key)) {
      plan.remove.push_back({line.name, line.identity});
    } else {
      ++plan.kept;
    }
  }
  return plan;
}

std::optional<EntryFacts> entryFacts(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return std::nullopt;
  return EntryFacts{S_ISREG(st.st_mode), fileIdentity(st)};
}

bool replayJournal(const std::function<bool(const std::string&)>& here, Replay& replay, std::string& why) {
  const int fd = ::open(maildir::kJournal, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    why = std::string("cannot read ") + maildir::kJournal + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = std::string(maildir::kJournal) + " is not a regular file";
    return false;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("cannot read ") + maildir::kJournal + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > kLongestJournal) {
      ::close(fd);
      why = std::string(maildir::kJournal) + " is larger than any journal of a run";
      return false;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const ReplayPlan plan = planReplay(bytes, entryFacts, here);
  replay.kept += plan.kept;
  replay.notOurs += plan.notOurs;
  replay.ignored = plan.ignored;
  for (const ListedPacket& p : plan.remove) {
    // Looked at once more just before: the rule holds at the moment of the deletion.
    const std::optional<EntryFacts> now = entryFacts(p.name);
    if (now && now->regular && now->identity == p.identity && ::unlink(p.name.c_str()) == 0) ++replay.removed;
  }
  if (::unlink(maildir::kJournal) != 0 && errno != ENOENT) {
    why = std::string("cannot remove ") + maildir::kJournal + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

bool Journal::append(const std::string& name, const std::string& identity, const std::string& bundle) {
  if (fd_ < 0) {
    fd_ = ::open(maildir::kJournal, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
  }
  const std::string whole = maildir::journalLine(name, identity, bundle);
  const ssize_t w = ::write(fd_, whole.data(), whole.size());
  if (w == static_cast<ssize_t>(whole.size())) return true;
  if (w >= 0) errno = EIO;
  return false;
}

}  // namespace pelna::unpack
