/*
 * Wraps the system calls the unpacker needs to run a reader as a child process. The sockets are
 * opened first, starting the reader uses up its two ends, and our two ends stay open until the
 * caller closes them. While the reader runs, the caller can wait on the channel, send credit and
 * sample CPU time; a process once started has to be reaped to learn how it ended. Failures come
 * back as return values or errno, so several functions save errno before making further calls.
 */
#include "platform/reader_processes_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/process.h"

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

namespace pelna {

bool openReaderSockets(ReaderSockets& sockets) {
  int fds[2], credit[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  // SOCK_SEQPACKET keeps message boundaries: one send arrives as one receive, never merged with
  // the next.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, credit) != 0) {
    // The closes below may overwrite errno, and the caller is promised the socketpair error.
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    errno = error;
    return false;
  }
  // Room for a few blocks in flight, so that reader and unpacker seldom wait on each other.
  const int room = 1 << 20;
  for (int i = 0; i < 2; ++i) {
    ::setsockopt(fds[i], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(fds[i], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }
  sockets = {fds[0], credit[0], fds[1], credit[1]};
  return true;
}

int startReaderProcess(const std::vector<std::string>& argv, ReaderSockets& sockets, int creditDescriptor) {
  ProcessSetup setup;
  setup.descriptors = {{sockets.theirChannel, 0}, {sockets.theirCredit, creditDescriptor}};
#ifdef PELNA_SANITIZER_OPTIONS
  // A sanitizer ends a program whose allocation fails, where the C library returns null;
  // the reader's memory limit relies on the null, which the library checks.
  std::vector<std::string> environment;
  const std::string name = PELNA_SANITIZER_OPTIONS "=";
  std::string options = name + "allocator_may_return_null=1";
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, name.c_str(), name.size()) == 0) {
      // Our option goes last because a later setting overrides an earlier one:
      // "ASAN_OPTIONS=detect_leaks=0" becomes
      // "ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1".
      options = std::string(*e) + ":allocator_may_return_null=1";
    } else {
      environment.emplace_back(*e);
    }
  }
  environment.push_back(options);
  setup.environment = &environment;
#endif
  int error = 0;
  const int pid = startProcess(argv, setup, error);
  ::close(sockets.theirChannel);
  ::close(sockets.theirCredit);
  // With -1 here, a later closeReaderDescriptor on these fields does nothing, rather than closing
  // an unrelated descriptor that has reused the number.
  sockets.theirChannel = sockets.theirCredit = -1;
  if (pid < 0) errno = error;
  return pid;
}

void closeReaderDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

void killReaderProcess(int pid) {
  // kill treats 0 as our own process group and -1 as every process we may signal, so a failed
  // start's -1 must not reach it.
  if (pid > 0) ::kill(pid, SIGKILL);
}

ReaderEnd reapReaderProcess(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ReaderEnd end;
  end.signaled = WIFSIGNALED(status);
  end.number = end.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
  end.cpuLimit = end.signaled && end.number == SIGXCPU;
  return end;
}

unsigned long long readerCpuTicks(int pid) {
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
  // Eleven fields are skipped (one character, ten numbers) and suppressed conversions are not
  // counted, so success is exactly 2. Starting after the last ')' matters because a program name
  // may itself contain spaces and parentheses.
  if (at == nullptr || std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2) {
    return 0;
  }
  return user + system;
}

unsigned long long clockTicksPerSecond() {
  const long ticks = ::sysconf(_SC_CLK_TCK);
  // sysconf gives -1 on failure; answering 1 keeps the result usable as a divisor.
  return ticks > 1 ? static_cast<unsigned long long>(ticks) : 1;
}

unsigned long long physicalMemoryBytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size) : 0;
}

ChannelWait waitOnChannel(int channel, int stop, int milliseconds) {
  // poll ignores a negative descriptor, so passing -1 as `stop` waits on the channel alone.
  pollfd p[2] = {{channel, POLLIN, 0}, {stop, POLLIN, 0}};
  if (::poll(p, 2, milliseconds) < 0) {
    return {false, false, errno == EINTR ? 0 : errno};
  }
  // Any event counts, not just POLLIN: POLLHUP or POLLERR from a reader that is gone must also
  // wake the caller.
  return {p[0].revents != 0, p[1].revents != 0, 0};
}

bool sendWithoutWaiting(int credit, std::string_view bytes) {
  return ::send(credit, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(bytes.size());
}

int descriptorsExhausted(int fd) {
  const int probe = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  const int error = errno;
  if (probe >= 0) {
    ::close(probe);
    return 0;
  }
  // Any other failure, such as EBADF for a bad `fd`, says nothing about the descriptor limits and
  // gives 0.
  return error == EMFILE || error == ENFILE ? error : 0;
}

}  // namespace pelna
