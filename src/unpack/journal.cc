#include "unpack/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "unpack/mail_names.h"

namespace pelna::unpack {

std::string bundleKey(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

bool replayJournal(const std::unordered_set<std::string>& bundlesHere, Replay& replay, std::string& why) {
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
  std::string line;
  char buf[8192];
  auto settle = [&](const std::string& written) {
    const auto tab = written.find('\t');
    const std::string name = written.substr(0, tab);
    const std::string bundle = tab == std::string::npos ? "" : written.substr(tab + 1);
    struct stat entry {};
    if (!isPlainPacketName(name) || ::lstat(name.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return;
    if (!bundle.empty() && bundlesHere.count(bundle) == 0) {
      ++replay.kept;
    } else if (::unlink(name.c_str()) == 0) {
      ++replay.removed;
    }
  };
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("cannot read ") + kJournal + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        settle(line);
        line.clear();
      } else if (line.size() < 256) {
        line.push_back(buf[i]);
      }
    }
  }
  ::close(fd);
  if (::unlink(kJournal) != 0 && errno != ENOENT) {
    why = std::string("cannot remove ") + kJournal + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

bool Journal::append(const std::string& name, const std::string& bundle) {
  if (fd_ < 0) {
    fd_ = ::open(kJournal, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
  }
  const std::string line = name + "\t" + bundle + "\n";
  const ssize_t w = ::write(fd_, line.data(), line.size());
  if (w == static_cast<ssize_t>(line.size())) return true;
  if (w >= 0) errno = EIO;
  return false;
}

}  // namespace pelna::unpack
