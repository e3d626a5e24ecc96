#include "unpack/reader_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "dos/little_endian.h"
#include "platform/process.h"
#include "unpack/archive_reader.h"
#include "unpack/mail_names.h"

#if defined(__SANITIZE_ADDRESS__)
#define PELNA_SANITIZER_OPTIONS "ASAN_OPTIONS"
#elif defined(__SANITIZE_THREAD__)
#define PELNA_SANITIZER_OPTIONS "TSAN_OPTIONS"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELNA_SANITIZER_OPTIONS "ASAN_OPTIONS"
#elif __has_feature(thread_sanitizer)
#define PELNA_SANITIZER_OPTIONS "TSAN_OPTIONS"
#endif
#endif

extern char** environ;

namespace pelna::unpack {

namespace {

// A request: its kind, the format, the bound in bytes and in MiB, the entry cap; the bundle's
// descriptor rides along.
constexpr std::size_t kRequestBytes = 1 + 1 + 8 + 8 + 8;
// A frame from the reader: its kind, the payload's length, the payload.
constexpr std::size_t kFrameHead = 5;
constexpr std::size_t kMaxPayload = 256 * 1024;

void putLe(std::string& s, std::uint64_t v, int n) { s += littleEndianBytes(v, n); }

std::uint64_t getLe(const char* p, int n) { return littleEndianAt(std::string_view(p, static_cast<std::size_t>(n)), 0, n); }

bool writeAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool writeAllVectors(int fd, iovec* io, int count) {
  while (count > 0) {
    msghdr m{};
    m.msg_iov = io;
    m.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t w = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    auto left = static_cast<std::size_t>(w);
    while (count > 0 && left >= io->iov_len) {
      left -= io->iov_len;
      ++io;
      --count;
    }
    if (count > 0) {
      io->iov_base = static_cast<char*>(io->iov_base) + left;
      io->iov_len -= left;
    }
  }
  return true;
}

std::string memoryReason(unsigned long long mib) {
  return "it needs more memory than the " + std::to_string(mib) + " MiB a reader may take (PELNA_UNPACK_MEMORY_MB)";
}

std::string cpuReason(unsigned long long seconds) {
  return "it needs more than the " + std::to_string(seconds) +
         " s of CPU time a reader may take for a bundle (PELNA_UNPACK_CPU_SECONDS)";
}

bool aboutMemory(const std::string& reason) {
  return reason.find("alloc") != std::string::npos || reason.find("memory") != std::string::npos ||
         reason.find("Memory") != std::string::npos;
}

// The reader's sink: frames on the socket, small ones gathered into one write.
class ChannelSink : public EntrySink {
 public:
  ChannelSink(int fd, std::size_t cap) : fd_(fd), cap_(cap) {}
  void countEntry() override {
    if (++entries_ > cap_) throw Refused{tooManyEntries(cap_)};
  }
  void drop(std::string_view entry, std::string_view reason) override {
    std::string payload;
    putLe(payload, reason.size(), 2);
    payload.append(reason).append(entry.substr(0, kMaxPayload - 2 - reason.size()));
    frame('D', payload.data(), payload.size());
  }
  void beginPacket(std::string_view entry) override { frame('B', entry.data(), std::min(entry.size(), kMaxPayload)); }
  void write(const char* data, std::size_t n) override {
    while (n > 0) {
      const std::size_t part = std::min(n, kMaxPayload);
      if (part < 4096) {
        frame('W', data, part);
      } else {
        // A large block goes out as it is, after what was gathered before it.
        out_.push_back('W');
        putLe(out_, part, 4);
        iovec io[2] = {{out_.data(), out_.size()}, {const_cast<char*>(data), part}};
        if (!writeAllVectors(fd_, io, 2)) ::_exit(0);  // the unpacker is gone
        out_.clear();
      }
      data += part;
      n -= part;
    }
  }
  void endPacket() override { frame('K', nullptr, 0); }
  void frame(char kind, const char* data, std::size_t n) {
    out_.push_back(kind);
    putLe(out_, n, 4);
    out_.append(data, n);
    if (out_.size() >= kMaxPayload) flush();
  }
  void flush() {
    if (!writeAll(fd_, out_.data(), out_.size())) ::_exit(0);  // the unpacker is gone
    out_.clear();
  }
  void reset() {
    out_.clear();
    entries_ = 0;
  }

 private:
  int fd_;
  std::size_t cap_;
  std::size_t entries_ = 0;
  std::string out_;
};

unsigned long long parseNumber(const std::string& s) {
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9' || v > (1ULL << 40)) return 0;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

// The reader's address space now, in bytes.
unsigned long long addressSpace() {
  unsigned long long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "re")) {
    if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
}

double cpuSecondsUsed() {
  rusage u {};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int readerProcessMain(const std::vector<std::string>& args) {
  if (args.size() != 2) return 2;
  const unsigned long long mib = parseNumber(args[0]), cpu = parseNumber(args[1]);
  if (mib == 0 || cpu == 0) return 2;
  // The unpacker stops its readers itself; a terminal's signals are for it alone.
  for (int s : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) ::signal(s, SIG_IGN);
  // Names in UTF-8 whatever the locale, so that libarchive converts what it can.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const rlimit memory{static_cast<rlim_t>(addressSpace() + (mib << 20)), static_cast<rlim_t>(addressSpace() + (mib << 20))};
  if (::setrlimit(RLIMIT_AS, &memory) != 0) return 3;
  ByteBuffer buffer(kMaxPayload);
  ChannelSink sink(0, 0);
  for (;;) {
    char request[kRequestBytes];
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec io{request, sizeof request};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t got;
    while ((got = ::recvmsg(0, &m, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (got <= 0) return 0;
    int fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    }
    if (got != static_cast<ssize_t>(kRequestBytes) || request[0] != 'Q' || fd < 0) return 4;
    const auto format = static_cast<Format>(static_cast<unsigned char>(request[1]));
    const ReadLimits limits{getLe(request + 2, 8), getLe(request + 10, 8), static_cast<std::size_t>(getLe(request + 18, 8))};
    // This bundle's CPU time: what the reader used so far and its share.
    const rlimit time{static_cast<rlim_t>(std::ceil(cpuSecondsUsed())) + cpu, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CPU, &time);
    ChannelSink bundleSink(0, limits.entryCap);
    std::string refused;
    bool failed = false;
    try {
      readArchive(fd, format, bundleSink, limits, buffer);
    } catch (const Refused& r) {
      failed = true;
      refused = aboutMemory(r.reason) ? memoryReason(mib) + ": " + r.reason : r.reason;
    } catch (const std::bad_alloc&) {
      failed = true;
      refused = memoryReason(mib);
    }
    ::close(fd);
    if (failed) {
      bundleSink.frame('R', refused.data(), refused.size());
    } else {
      bundleSink.frame('F', nullptr, 0);
    }
    bundleSink.flush();
  }
}

bool setReaderLimits(const char* memoryMiB, const char* cpuSeconds, RunSettings& settings, std::string& why) {
  unsigned long long whole = 0;
  if (memoryMiB != nullptr && *memoryMiB != '\0') {
    whole = parseNumber(memoryMiB);
    if (whole < 16 || whole > (1ULL << 30)) {
      why = "PELNA_UNPACK_MEMORY_MB must be a number of MiB from 16 on, not '" + shown(memoryMiB) + "'";
      return false;
    }
  } else {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    whole = pages > 0 && size > 0 ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size) / 4 >> 20 : 1024;
    whole = std::clamp<unsigned long long>(whole, 64, 4096);
  }
  unsigned long long cpu = 30;
  if (cpuSeconds != nullptr && *cpuSeconds != '\0') {
    cpu = parseNumber(cpuSeconds);
    if (cpu == 0 || cpu > 86400) {
      why = "PELNA_UNPACK_CPU_SECONDS must be a number of seconds from 1 to 86400, not '" + shown(cpuSeconds) + "'";
      return false;
    }
  }
  settings.readerMiB = std::min(whole, kReaderMiB);
  settings.maxReaders = static_cast<std::size_t>(whole / settings.readerMiB);
  settings.readerCpuSeconds = static_cast<unsigned>(cpu);
  return true;
}

bool ReaderProcess::openChannel(int fds[2]) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  // Room for a few blocks in flight, so that reader and unpacker seldom wait on each other.
  const int room = 1 << 20;
  for (int i = 0; i < 2; ++i) {
    ::setsockopt(fds[i], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(fds[i], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }
  return true;
}

bool ReaderProcess::startEarly() {
  if (settings_.readerProgram.empty() || pid_ > 0) return false;
  return startByFork() || start();
}

bool ReaderProcess::startByFork() {
#ifdef PELNA_SANITIZER_OPTIONS
  // A sanitizer reads its options once, at the start: only an executed reader gets the
  // allocator that returns null.
  return false;
#else
  int fds[2];
  if (!openChannel(fds)) return false;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The reader ends with the unpacker, also when that is killed, and holds none of its
    // descriptors but the channel and the standard output and error: no lock, no token,
    // no other reader's channel.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent || ::dup2(fds[1], 0) < 0) ::_exit(127);
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
      for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    }
    ::_exit(readerProcessMain({std::to_string(settings_.readerMiB), std::to_string(settings_.readerCpuSeconds)}));
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return false;
  }
  pid_ = pid;
  channel_ = fds[0];
  return true;
#endif
}

bool ReaderProcess::start() {
  int fds[2];
  if (!openChannel(fds)) return false;
  ProcessSetup setup;
  setup.descriptors = {{fds[1], 0}};
#ifdef PELNA_SANITIZER_OPTIONS
  // A sanitizer ends a program whose allocation fails, where the C library returns null;
  // the reader's memory limit relies on the null, which the library checks.
  std::vector<std::string> environment;
  const std::string name = PELNA_SANITIZER_OPTIONS "=";
  std::string options = name + "allocator_may_return_null=1";
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, name.c_str(), name.size()) == 0) {
      options = std::string(*e) + ":allocator_may_return_null=1";
    } else {
      environment.emplace_back(*e);
    }
  }
  environment.push_back(options);
  setup.environment = &environment;
#endif
  int error = 0;
  pid_ = startProcess({settings_.readerProgram, kReaderArgument, std::to_string(settings_.readerMiB),
                       std::to_string(settings_.readerCpuSeconds)},
                      setup, error);
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    return false;
  }
  channel_ = fds[0];
  return true;
}

void ReaderProcess::signalEnd() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void ReaderProcess::end() {
  // Killed before its channel closes: a reader has nothing to finish, and one that saw the
  // channel close could be killed halfway through its exit.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitForProcess(pid_);
  }
  pid_ = -1;
  if (channel_ >= 0) ::close(channel_);
  channel_ = -1;
}

std::string ReaderProcess::endedReason() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  ::close(channel_);
  channel_ = -1;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return cpuReason(settings_.readerCpuSeconds);
  if (WIFSIGNALED(status)) return "its reader process ended by signal " + std::to_string(WTERMSIG(status));
  return "its reader process ended with status " + std::to_string(WEXITSTATUS(status));
}

void ReaderProcess::read(int fd, Format format, Extraction& x) {
  const ReadLimits limits = x.limits();
  std::string request;
  request.push_back('Q');
  request.push_back(static_cast<char>(format));
  putLe(request, limits.boundBytes, 8);
  putLe(request, limits.limitMiB, 8);
  putLe(request, limits.entryCap, 8);
  auto send = [&] {
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec io{request.data(), request.size()};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    ssize_t sent;
    while ((sent = ::sendmsg(channel_, &m, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == static_cast<ssize_t>(request.size());
  };
  if ((pid_ < 0 && !start()) || !send()) {
    end();
    if (!start() || !send()) {
      end();
      throw Refused{"cannot start a reader process: " + std::string(std::strerror(errno))};
    }
  }
  if (in_.size() < kFrameHead + kMaxPayload) in_.resize(2 * (kFrameHead + kMaxPayload));
  std::size_t have = 0, at = 0;
  bool readerRefused = false;
  try {
    for (;;) {
      while (have - at >= kFrameHead) {
        const char kind = in_[at];
        const auto n = static_cast<std::size_t>(getLe(in_.data() + at + 1, 4));
        if (n > kMaxPayload) throw Refused{"its reader process sent a frame of " + std::to_string(n) + " bytes"};
        if (have - at < kFrameHead + n) break;
        const char* p = in_.data() + at + kFrameHead;
        at += kFrameHead + n;
        switch (kind) {
          case 'W': x.write(p, n); break;
          case 'B': x.beginPacket(std::string_view(p, n)); break;
          case 'K': x.endPacket(); break;
          case 'D': {
            const auto r = static_cast<std::size_t>(n >= 2 ? getLe(p, 2) : 0);
            if (2 + r > n) throw Refused{"its reader process sent a bad frame"};
            x.drop(std::string_view(p + 2 + r, n - 2 - r), std::string_view(p + 2, r));
            break;
          }
          case 'F': return;
          case 'R':
            readerRefused = true;
            throw Refused{std::string(p, n)};
          default: throw Refused{"its reader process sent a bad frame"};
        }
      }
      if (at > 0) {
        std::memmove(in_.data(), in_.data() + at, have - at);
        have -= at;
        at = 0;
      }
      pollfd p[2] = {{channel_, POLLIN, 0}, {x.stopDescriptor(), POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR) throw Refused{std::string("poll: ") + std::strerror(errno)};
      if (p[1].revents != 0) x.checkStopped();
      if (p[0].revents == 0) continue;
      const ssize_t r = ::read(channel_, in_.data() + have, in_.size() - have);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) throw Refused{endedReason()};
      have += static_cast<std::size_t>(r);
    }
  } catch (const Refused& r) {
    // The reader's own refusal leaves it ready for the next bundle; any other ends it.
    if (!readerRefused) end();
    throw;
  } catch (...) {
    end();
    throw;
  }
}

}  // namespace pelna::unpack
