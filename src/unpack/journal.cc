#include "unpack/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "unpack/bundle_key.h"
#include "unpack/mail_names.h"

namespace pelna::unpack {

namespace {

// A journal line is far shorter; a longer one is no line of ours.
constexpr std::size_t kLongestLine = 512;
// The most of a journal a replay reads: 10,000 entries a bundle, many bundles.
constexpr std::size_t kLongestJournal = 256u << 20;

}  // namespace

ReplayPlan planReplay(std::string_view journal, const std::function<std::optional<EntryFacts>(const std::string&)>& look,
                      const std::function<bool(const std::string&)>& here) {
  ReplayPlan plan;
  std::size_t number = 0;
  while (!journal.empty()) {
    ++number;
    const std::size_t end = journal.find('\n');
    const bool ended = end != std::string_view::npos;
    const std::string_view line = journal.substr(0, ended ? end : journal.size());
    journal.remove_prefix(ended ? end + 1 : journal.size());
    auto ignore = [&](const char* why) {
      plan.ignored.push_back("line " + std::to_string(number) + ": " + why);
    };
    if (!ended) {
      ignore("it does not end");
      break;
    }
    if (line.size() > kLongestLine) {
      ignore("it is too long");
      continue;
    }
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos || line.find('\t', tab2 + 1) != std::string_view::npos) {
      ignore("it is not NAME, IDENTITY and KEY");
      continue;
    }
    const std::string name(line.substr(0, tab1));
    const std::string identity(line.substr(tab1 + 1, tab2 - tab1 - 1));
    const std::string key(line.substr(tab2 + 1));
    if (!isPlainPacketName(name)) {
      ignore("its name is not a packet's the unpacker places");
      continue;
    }
    if (!isFileIdentity(identity)) {
      ignore("it has no valid file identity");
      continue;
    }
    if (!isBundleKey(key)) {
      ignore("it has no valid bundle key");
      continue;
    }
    const std::optional<EntryFacts> facts = look(name);
    if (!facts) continue;  // deleted after it was counted, or never placed
    if (!facts->regular || facts->identity != identity) {
      ++plan.notOurs;
      continue;
    }
    if (here(key)) {
      plan.remove.push_back({name, identity});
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
  const int fd = ::open(kJournal, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    why = std::string("cannot read ") + kJournal + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = std::string(kJournal) + " is not a regular file";
    return false;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("cannot read ") + kJournal + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > kLongestJournal) {
      ::close(fd);
      why = std::string(kJournal) + " is larger than any journal of a run";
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
  if (::unlink(kJournal) != 0 && errno != ENOENT) {
    why = std::string("cannot remove ") + kJournal + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

bool Journal::append(const std::string& name, const std::string& identity, const std::string& bundle) {
  if (fd_ < 0) {
    fd_ = ::open(kJournal, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
  }
  const std::string whole = name + "\t" + identity + "\t" + bundle + "\n";
  const ssize_t w = ::write(fd_, whole.data(), whole.size());
  if (w == static_cast<ssize_t>(whole.size())) return true;
  if (w >= 0) errno = EIO;
  return false;
}

}  // namespace pelna::unpack
