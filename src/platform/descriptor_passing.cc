/*
 * Carries bytes and open descriptors together in one socket message each way. Sender and receiver
 * both lay the descriptors in a Control buffer, and both hold their counts to
 * kMostPassedDescriptors, the size that buffer is made for. An interrupted call is repeated, while
 * other failures go back to the caller.
 */
#include "platform/descriptor_passing.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pelna {

namespace {

// Room for the control message of kMostPassedDescriptors descriptors, aligned as one.
union Control {
  char bytes[CMSG_SPACE(kMostPassedDescriptors * sizeof(int))];
  cmsghdr align;
};

}  // namespace

bool sendWithDescriptors(int socket, std::string_view bytes, std::span<const int> descriptors) {
  const std::size_t count = std::min(descriptors.size(), kMostPassedDescriptors);
  Control control{};
  iovec io{const_cast<char*>(bytes.data()), bytes.size()};
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  // With no descriptors the control fields stay zero and a plain message goes out.
  if (count > 0) {
    m.msg_control = control.bytes;
    m.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(count * sizeof(int));
    std::memcpy(CMSG_DATA(c), descriptors.data(), count * sizeof(int));
  }
  ssize_t sent;
  while ((sent = ::sendmsg(socket, &m, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent == static_cast<ssize_t>(bytes.size());
}

Receipt receiveWithDescriptors(int socket, char* into, std::size_t n, std::size_t most, std::vector<int>& descriptors) {
  most = std::clamp<std::size_t>(most, 1, kMostPassedDescriptors);
  Control control{};
  iovec io{into, n};
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control.bytes;
  // CMSG_SPACE rounds up to the alignment: on a 64-bit system room for one int is room for two, so
  // the loop below must still count against `most`.
  m.msg_controllen = CMSG_SPACE(most * sizeof(int));
  ssize_t got;
  while ((got = ::recvmsg(socket, &m, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  // Kept because the closes below may change errno.
  const int error = errno;
  Receipt r;
  r.bytes = got;
  if (got < 0) return r;
  r.descriptorsCut = (m.msg_flags & MSG_CTRUNC) != 0;
  // The control message's padding may hold one more than was asked for: it is closed.
  std::size_t taken = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // cmsg_len counts the header but no trailing padding: two descriptors give 24 - 16 = 8 bytes
    // on a 64-bit system, so 2.
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (taken++ < most) {
        descriptors.push_back(fd);
      } else {
        ::close(fd);
        r.descriptorsCut = true;
      }
    }
  }
  errno = error;
  return r;
}

}  // namespace pelna
