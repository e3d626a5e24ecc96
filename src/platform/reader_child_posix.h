#pragma once
// A reader process's own system calls: what it holds and ignores at its start, its memory
// and CPU limits, its unnamed files, its writes and reads on its sockets. The one place
// where the reader program makes them.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelna {

/// Closes every descriptor from `first` on.
void closeDescriptorsFrom(int first);

/// Ignores SIGINT, SIGHUP, SIGTERM and SIGPIPE, and takes C.UTF-8 for LC_CTYPE.
void prepareReaderProcess();

/// Limits the address space to what it is now and `bytes` more; false when it cannot be set.
bool limitAddressSpace(unsigned long long bytes);

/// Limits the CPU time to what was used so far (rounded up to the second) and `seconds` more:
/// SIGXCPU then.
void limitCpuFromNow(unsigned long long seconds);

/// Sets `fd`'s offset to its start; "" or the system's words for why it could not.
std::string rewindDescriptor(int fd);

/// Closes `fd` when it is one (>= 0).
void closeOwnDescriptor(int fd);

/// Writes up to `n` bytes of `data` into `fd`, through interruptions: the count written, or
/// minus the errno value.
long long writeThroughInterruptions(int fd, const char* data, std::size_t n);

/// Sends the `count` blocks of `io` whole on `socket` (never SIGPIPE), through interruptions
/// and short sends (`io` is changed); false when the socket took no more.
bool sendAllVectors(int socket, iovec* io, int count);

/// Receives one datagram of at most `n` bytes from `socket` into `into`, waiting for it when
/// `wait`: its size; -2 when interrupted, -1 when nothing came (or no more ever will).
long long receiveDatagram(int socket, char* into, std::size_t n, bool wait);

/// Ends the process at once with `status`, running no exit handlers.
[[noreturn]] void exitAtOnce(int status);

}  // namespace pelna
