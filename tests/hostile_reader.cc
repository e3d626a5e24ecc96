// A hostile reader process for the unpacker's tests, run as `pelna-unpack-reader` beside a
// copy of pelna-unpack. For its first request it writes a packet into a file of its own
// and hands the file over; then, as `grow`, once it knows the unpacker has taken it (the
// grant for the next packet came), writes 8 MiB more into it and ends the bundle; as
// `many`, it hands over sixteen descriptors with the file's. Then it waits to be killed.
//
//   pelna_hostile_reader grow|many --reader-process MIB SECONDS

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int kChannel = 0, kCredit = 3;

void frame(char kind, const std::string& payload) {
  std::string f(1, kind);
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xff));
  f += payload;
  if (::write(kChannel, f.data(), f.size()) != static_cast<ssize_t>(f.size())) ::_exit(1);
}

std::string le8(std::uint64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}

// Asks for room for `n` bytes and waits for it.
void room(std::uint64_t n) {
  frame('C', le8(n));
  char grant[8];
  if (::recv(kCredit, grant, sizeof grant, 0) != static_cast<ssize_t>(sizeof grant)) ::_exit(1);
}

// The 'P' frame with `fd`, and `more` descriptors of /dev/null besides.
void handOver(int fd, int more = 0) {
  const char head[5] = {'P', 0, 0, 0, 0};
  int fds[32] = {fd};
  for (int i = 1; i <= more; ++i) fds[i] = ::open("/dev/null", O_RDONLY);
  const std::size_t n = static_cast<std::size_t>(1 + more) * sizeof(int);
  char control[CMSG_SPACE(sizeof fds)] = {};
  iovec io{const_cast<char*>(head), sizeof head};
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = CMSG_SPACE(n);
  cmsghdr* c = CMSG_FIRSTHDR(&m);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(n);
  std::memcpy(CMSG_DATA(c), fds, n);
  if (::sendmsg(kChannel, &m, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof head)) ::_exit(1);
}

// A file of its own holding `bytes` bytes of packet.
int ownFile(const std::string& bytes) {
  const int fd = ::open(".", O_RDWR | O_TMPFILE, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ::_exit(1);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  char request[64];
  if (::recv(kChannel, request, sizeof request, 0) <= 0) return 1;
  const std::string packet(1024, 'g');
  frame('b', "g.pkt");
  room(packet.size());
  const int kept = ownFile(packet);
  if (mode == "many") {
    handOver(kept, 16);
    frame('F', "");
    for (;;) ::pause();
  }
  handOver(kept);
  // The unpacker reads its frames in order: the grant for the next packet comes after it
  // has taken the first.
  frame('b', "h.pkt");
  room(16);
  const std::string more(8 << 20, 'x');
  if (::pwrite(kept, more.data(), more.size(), static_cast<off_t>(packet.size())) != static_cast<ssize_t>(more.size())) {
    return 1;
  }
  handOver(ownFile(std::string(16, 'h')));
  frame('F', "");
  for (;;) ::pause();
}
