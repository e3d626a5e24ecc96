#include "unpack/reader_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <semaphore>

#include "platform/descriptor_passing.h"
#include "platform/process.h"
#include "unpack/descriptor_budget.h"
#include "unpack/mail_names.h"
#include "unpack/reader_channel.h"
#include "unpack/stage_file.h"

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

// A reader's start holds eight descriptors for a moment (both ends of its channel, of its
// credit socket and of the start's report pipe): at most a quarter of the limit goes to
// starts at once, so that under a low limit the readers' starts do not take what the run
// and the other readers hold.
std::counting_semaphore<>& startSlots() {
  static std::counting_semaphore<> slots(runDescriptorBudget().readerStarts);
  return slots;
}

// The CPU time the process has used, in clock ticks; 0 when it cannot be read.
unsigned long long cpuTicksOf(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return 0;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  // Past the name in parentheses: the state, then utime and stime as the 12th and 13th.
  const char* at = read ? std::strrchr(line, ')') : nullptr;
  unsigned long long user = 0, system = 0;
  if (at == nullptr || std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2) {
    return 0;
  }
  return user + system;
}

std::string cpuReason(unsigned long long seconds) {
  return "it needs more than the " + std::to_string(seconds) +
         " s of CPU time a reader may take for a bundle (PELNA_UNPACK_CPU_SECONDS)";
}

}  // namespace

bool setReaderLimits(const char* memoryMiB, const char* cpuSeconds, RunSettings& settings, std::string& why) {
  unsigned long long whole = 0;
  if (memoryMiB != nullptr && *memoryMiB != '\0') {
    whole = parseCount(memoryMiB);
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
    cpu = parseCount(cpuSeconds);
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

bool ReaderProcess::openChannel(int fds[2], int credit[2]) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, credit) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  // Room for a few blocks in flight, so that reader and unpacker seldom wait on each other.
  const int room = 1 << 20;
  for (int i = 0; i < 2; ++i) {
    ::setsockopt(fds[i], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(fds[i], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }
  return true;
}

bool ReaderProcess::start() {
  startSlots().acquire();
  const struct Release {
    ~Release() { startSlots().release(); }
  } release;
  int fds[2], credit[2];
  if (!openChannel(fds, credit)) return false;
  ProcessSetup setup;
  setup.descriptors = {{fds[1], 0}, {credit[1], kCreditDescriptor}};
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
  ::close(credit[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    ::close(credit[0]);
    errno = error;
    return false;
  }
  channel_ = fds[0];
  credit_ = credit[0];
  return true;
}

void ReaderProcess::startEarly() {
  if (pid_ < 0 && queued_.empty() && !start()) forget();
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
  forget();
}

void ReaderProcess::forget() {
  pid_ = -1;
  if (channel_ >= 0) ::close(channel_);
  if (credit_ >= 0) ::close(credit_);
  channel_ = credit_ = -1;
  for (int fd : files_) ::close(fd);
  files_.clear();
  queued_.clear();
  have_ = at_ = 0;
  ++generation_;
}

std::string ReaderProcess::endedReason() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  forget();
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return cpuReason(settings_.readerCpuSeconds);
  if (WIFSIGNALED(status)) return "its reader process ended by signal " + std::to_string(WTERMSIG(status));
  return "its reader process ended with status " + std::to_string(WEXITSTATUS(status));
}

bool ReaderProcess::sendNow(const std::string& request, int fd) {
  return sendWithDescriptors(channel_, request, {&fd, 1});
}

bool ReaderProcess::send(int fd, Format format, const ReadLimits& limits, std::size_t tag) {
  const std::string request = encodeRequest({format, limits, readersMayStage()});
  if (pid_ > 0 && sendNow(request, fd)) {
    queued_.push_back(tag);
    return true;
  }
  // A reader that cannot take a request is ended, and started again only when it holds no
  // other one: those are read first, or found lost.
  if (!queued_.empty()) return false;
  end();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (start() && sendNow(request, fd)) {
      queued_.push_back(tag);
      return true;
    }
    end();
  }
  return false;
}

void ReaderProcess::read(int fd, Format format, Extraction& x, std::size_t tag) {
  if (!send(fd, format, x.limits(), tag)) {
    throw Refused{"cannot start its reader process " + shownPath(settings_.readerProgram) + ": " +
                  std::string(std::strerror(errno))};
  }
  receive(x, tag);
}

bool ReaderProcess::readChannel() {
  // A frame's descriptor comes with the bytes of the write that carried it.
  std::vector<int> received;
  const Receipt r =
      receiveWithDescriptors(channel_, in_.data() + have_, in_.size() - have_, kMostPassedDescriptors, received);
  files_.insert(files_.end(), received.begin(), received.end());
  if (r.descriptorsCut) {
    // Cut short for one of two reasons: this run could take no more descriptors, or the
    // reader handed over more at once than a frame carries (it never does).
    const int probe = ::fcntl(channel_, F_DUPFD_CLOEXEC, 0);
    const int error = errno;
    if (probe >= 0) ::close(probe);
    if (probe < 0 && (error == EMFILE || error == ENFILE)) {
      throw Refused{"cannot take the packets its reader process wrote: " + errorWords(error)};
    }
    throw Refused{"its reader process handed over more files at once than a frame carries (a truncated hand-over)"};
  }
  if (r.bytes <= 0) return false;
  have_ += static_cast<std::size_t>(r.bytes);
  return true;
}

void ReaderProcess::grant(std::uint64_t n, bool measureOnly) {
  const std::string b = encodeRoom({n, measureOnly});
  // Never waits: a reader asks once at a time, and one that does not take its grants has
  // nothing more to write.
  if (::send(credit_, b.data(), b.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(b.size())) {
    throw Refused{"its reader process does not take the room it asked for"};
  }
}

void ReaderProcess::receive(Extraction& x, std::size_t tag) {
  if (queued_.empty() || queued_.front() != tag) {
    end();
    throw Refused{"its reader process was asked for it out of turn"};
  }
  if (in_.size() < kFrameHead + kMaxPayload) in_.resize(2 * (kFrameHead + kMaxPayload));
  bool readerRefused = false;
  // The packet begun and not ended: streamed (Frame::packet), written by the reader
  // (Frame::ownPacket), or none. A frame that does not fit it is out of order, and refuses
  // the bundle.
  enum class Open { none, streamed, written } open = Open::none;
  const auto inOrder = [](bool fits) {
    if (!fits) throw Refused{"its reader process sent its frames out of order"};
  };
  // A reader that sends nothing for twice its CPU seconds while it is waited for, and used
  // less than a tenth of the second half of that time in CPU, has stopped without using
  // them: it is killed, and the bundle refused. One that works on, only slowly on a loaded
  // machine, is waited for, until it has used a second more than its CPU seconds while
  // silent (its own CPU limit ends it sooner). Its CPU time is read only once it has been
  // silent for half the time, never while it sends.
  using Clock = std::chrono::steady_clock;
  const std::chrono::seconds silence(2ULL * settings_.readerCpuSeconds);
  const auto ticks = static_cast<unsigned long long>(std::max(1L, ::sysconf(_SC_CLK_TCK)));
  auto heard = Clock::now(), quietSince = heard;
  std::optional<unsigned long long> usedHalfway, silentFrom;
  try {
    for (;;) {
      while (const std::optional<FrameRead> f = nextFrame(std::string_view(in_.data() + at_, have_ - at_))) {
        const std::string_view p = f->payload;
        at_ += f->size;
        switch (f->kind) {
          case Frame::bytes:
            inOrder(open == Open::streamed);
            x.write(p.data(), p.size());
            break;
          case Frame::packet:
            inOrder(open == Open::none);
            open = Open::streamed;
            x.beginPacket(p);
            break;
          case Frame::packetEnd:
            inOrder(open == Open::streamed);
            open = Open::none;
            x.endPacket();
            break;
          case Frame::dropped: {
            const Dropped d = droppedOf(p);
            x.drop(d.entry, d.reason);
            break;
          }
          case Frame::ownPacket:
            inOrder(open == Open::none);
            open = Open::written;
            x.beginWrittenPacket(p);
            break;
          case Frame::credit: {
            inOrder(open == Open::written);
            const std::uint64_t bytes = creditOf(p);
            x.chargeWritten(bytes);
            grant(bytes, x.measuring());
            break;
          }
          case Frame::ownPacketEnd: {
            requireEmpty(p);
            if (files_.empty()) refuseBadFrame();
            inOrder(open == Open::written);
            open = Open::none;
            const int file = files_.front();
            files_.pop_front();
            x.endWrittenPacket(file);
            break;
          }
          case Frame::writeFailed: {
            const int error = writeFailedOf(p);
            if (!files_.empty()) refuseBadFrame();
            queued_.pop_front();
            readerRefused = true;
            x.refuseForWriting(error);
          }
          case Frame::finished:
            if (!files_.empty()) refuseBadFrame();
            if (open != Open::none) throw Refused{"its reader process ended the bundle with a packet not ended"};
            queued_.pop_front();
            return;
          case Frame::refused:
            if (!files_.empty()) refuseBadFrame();
            queued_.pop_front();
            readerRefused = true;
            throw Refused{std::string(p)};
          case Frame::request: refuseBadFrame();  // nextFrame lets none through
        }
      }
      if (at_ > 0) {
        // Silence is counted from here: the frames' charges may have waited for the bound.
        heard = quietSince = Clock::now();
        usedHalfway.reset();
        silentFrom.reset();
        std::memmove(in_.data(), in_.data() + at_, have_ - at_);
        have_ -= at_;
        at_ = 0;
      }
      const auto now = Clock::now();
      if (!usedHalfway && now >= heard + silence / 2) {
        usedHalfway = cpuTicksOf(pid_);
        if (!silentFrom) silentFrom = usedHalfway;
      }
      if (now >= heard + silence) {
        const unsigned long long halfway = usedHalfway.value_or(0), used = cpuTicksOf(pid_);
        if (used > halfway && used - halfway >= ticks * settings_.readerCpuSeconds / 10 &&
            used - silentFrom.value_or(0) <= ticks * (settings_.readerCpuSeconds + 1ULL)) {
          heard = now;
          usedHalfway.reset();
          continue;
        }
        throw Refused{"its reader process sent nothing for " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - quietSince).count()) +
                      " s, more than its CPU time allows (PELNA_UNPACK_CPU_SECONDS); it was killed"};
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          (usedHalfway ? heard + silence : heard + silence / 2) - now + std::chrono::milliseconds(1));
      pollfd p[2] = {{channel_, POLLIN, 0}, {x.stopDescriptor(), POLLIN, 0}};
      if (::poll(p, 2, static_cast<int>(std::min<long long>(left.count(), 1 << 30))) < 0 && errno != EINTR) {
        throw Refused{std::string("poll: ") + std::strerror(errno)};
      }
      if (p[1].revents != 0) x.checkStopped();
      if (p[0].revents != 0) {
        if (!readChannel()) throw Refused{endedReason()};
        heard = quietSince = Clock::now();
        usedHalfway.reset();
        silentFrom.reset();
      }
    }
  } catch (const Refused& r) {
    // The reader's own refusal leaves it ready for its next request; any other ends it,
    // and every request it held with it.
    if (!readerRefused) end();
    throw;
  } catch (...) {
    end();
    throw;
  }
}

}  // namespace pelna::unpack
