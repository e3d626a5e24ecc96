#pragma once
// The channel between the unpacker and a reader process: a request per bundle (its kind,
// the format, the bound in bytes and in MiB, the entry cap, whether the reader may write
// packets into unnamed files itself; the bundle's descriptor rides along), answered by
// frames (a kind, the payload's length, the payload), little-endian.
//
// A packet comes back in one of two ways. Streamed: 'B' (its entry), 'W' (its bytes), 'K'.
// Written by the reader into an unnamed file in the current directory: 'b' (its entry),
// then 'C' frames, each asking for room for up to kCreditStep more bytes, which the
// unpacker charges to the run's bound and grants on the credit socket (8 bytes, the bytes
// granted), then 'P', whose descriptor is the file. A reader writes only bytes granted,
// so the bound holds on the disk as it does on the socket; the unpacker hands back what
// was granted and not written once it has the file. A reader asks once more room is due,
// for what the entry declares is left, and waits for every answer before it ends the
// packet or the bundle. A grant with kMeasureOnly set tells the reader that the bundle is
// measured from here on: it writes no more of it, and only asks, as before, for what it
// would write, so that the unpacker counts it.

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dos/little_endian.h"

namespace pelna::unpack {

/// The first argument of a reader process's program.
inline constexpr const char* kReaderArgument = "--reader-process";

/// The bytes of a request.
inline constexpr std::size_t kRequestBytes = 1 + 1 + 8 + 8 + 8 + 1;
/// A packet that declares this many bytes is written into the reader's own file.
inline constexpr std::uint64_t kOwnFileFrom = 512ULL << 10;
/// The reader's end of the credit socket.
inline constexpr int kCreditDescriptor = 3;
/// The most bytes a reader asks for at once.
inline constexpr std::uint64_t kCreditStep = 1ULL << 20;
/// Set in a grant: the rest of the bundle is measured, not written.
inline constexpr std::uint64_t kMeasureOnly = 1ULL << 63;
/// The bytes of a frame's head: its kind and its payload's length.
inline constexpr std::size_t kFrameHead = 5;
/// The most bytes a frame carries.
inline constexpr std::size_t kMaxPayload = 256 * 1024;

/// Appends `v` as `n` little-endian bytes.
inline void putLe(std::string& s, std::uint64_t v, int n) { s += littleEndianBytes(v, n); }

/// The `n`-byte little-endian number at `p`.
inline std::uint64_t getLe(const char* p, int n) {
  return littleEndianAt(std::string_view(p, static_cast<std::size_t>(n)), 0, n);
}

/// Sends the `n` bytes at `data` on `socket` in one write, with the descriptor `fd`; false
/// when they did not all go.
inline bool sendWithDescriptor(int socket, const char* data, std::size_t n, int fd) {
  char control[CMSG_SPACE(sizeof(int))] = {};
  iovec io{const_cast<char*>(data), n};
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
  while ((sent = ::sendmsg(socket, &m, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent == static_cast<ssize_t>(n);
}

/// The decimal number `s`, or 0 when it is not one (or passes 2^40).
inline unsigned long long parseCount(const std::string& s) {
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9' || v > (1ULL << 40)) return 0;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

}  // namespace pelna::unpack
