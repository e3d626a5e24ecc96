/*
 * Wraps the system calls of a reader process: setup that holds for the whole process (signals,
 * locale, limits, descriptors) and input and output on files and sockets. Both limits are
 * relative, so current use is measured first and the allowance added to it. Writes and sends retry
 * after an interruption, while receiveDatagram reports it to its caller.
 */
#include "platform/reader_child_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pelna {

namespace {

// The process's address space now, in bytes.
unsigned long long addressSpace() {
  // The first number in statm is the total size in pages: 2500 pages of 4096 bytes make 10240000.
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

void closeDescriptorsFrom(int first) {
  // One call closes the whole range; where it is refused, the loop goes number by number, and
  // closing one that is not open merely fails.
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) != 0) {
    for (int fd = first; fd < 65536; ++fd) ::close(fd);
  }
}

void prepareReaderProcess() {
  for (int s : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) ::signal(s, SIG_IGN);
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

bool limitAddressSpace(unsigned long long bytes) {
  const rlimit memory{static_cast<rlim_t>(addressSpace() + bytes), static_cast<rlim_t>(addressSpace() + bytes)};
  return ::setrlimit(RLIMIT_AS, &memory) == 0;
}

void limitCpuFromNow(unsigned long long seconds) {
  // The kernel counts CPU time from the start of the process, so past use must be added: 2.3
  // seconds used and 5 asked for give a limit of 8.
  const rlimit time{static_cast<rlim_t>(std::ceil(cpuSecondsUsed())) + seconds, RLIM_INFINITY};
  ::setrlimit(RLIMIT_CPU, &time);
}

std::string rewindDescriptor(int fd) {
  if (::lseek(fd, 0, SEEK_SET) == 0) return {};
  return std::strerror(errno);
}

void closeOwnDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

long long writeThroughInterruptions(int fd, const char* data, std::size_t n) {
  for (;;) {
    const ssize_t w = ::write(fd, data, n);
    // A short count is returned as it is; the caller has to advance and call again for the rest.
    if (w >= 0) return w;
    if (errno != EINTR) return -errno;
  }
}

bool sendAllVectors(int socket, iovec* io, int count) {
  while (count > 0) {
    msghdr m{};
    m.msg_iov = io;
    m.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t w = ::sendmsg(socket, &m, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    auto left = static_cast<std::size_t>(w);
    // Drops the blocks that went out whole, then moves into the one cut short: with blocks of 4
    // and 100000 bytes and 50000 sent, the first goes and the second starts 49996 bytes further
    // on.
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

long long receiveDatagram(int socket, char* into, std::size_t n, bool wait) {
  const ssize_t got = ::recv(socket, into, n, wait ? 0 : MSG_DONTWAIT);
  if (got < 0 && errno == EINTR) return -2;
  // On a SOCK_SEQPACKET socket, 0 means that the other side has closed.
  return got < 0 ? -1 : got;
}

void exitAtOnce(int status) { ::_exit(status); }

}  // namespace pelna
