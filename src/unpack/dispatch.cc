#include "unpack/dispatch.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "maildir/packet_names.h"
#include "unpack/bundle_key.h"
#include "unpack/external_tool.h"
#include "unpack/mail_names.h"
#include "unpack/signature.h"

namespace pelna::unpack {

namespace {

constexpr std::size_t kBufferBytes = 256 * 1024;

std::string hexBytes(std::string_view head) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < head.size() && i < 4; ++i) {
    std::snprintf(b, sizeof b, " %02x", static_cast<unsigned char>(head[i]));
    s += b;
  }
  return s;
}

// Streams the bare packet open on `fd`, named `name`, into `x`.
void readBarePacket(int fd, const std::string& name, EntrySink& x, ByteBuffer& buffer) {
  x.countEntry();
  x.beginPacket(name);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Refused{std::string("it cannot be read: ") + std::strerror(errno)};
    x.write(buffer.data(), static_cast<std::size_t>(n));
  }
  x.endPacket();
}

}  // namespace

bool readBundle(const Item& item, Extraction& x, std::string& key, const Earlier& earlier, ReaderProcess* process) {
  const int fd = ::open(item.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw Refused{std::string("it cannot be read: ") + std::strerror(errno)};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw Refused{"it is not a regular file"};
  if (st.st_size == 0) return true;
  key = bundleKeyOf(fd, x.buffer());
  if (key.empty()) throw Refused{std::string("it cannot be read: ") + std::strerror(errno)};
  if (!earlier.recount && earlier.counted.has(key)) return false;
  const auto s = item.path.rfind('/');
  const std::string base = s == std::string::npos ? item.path : item.path.substr(s + 1);
  if (isPacketName(base)) {
    readBarePacket(fd, base, x, x.buffer());
    return true;
  }
  char head[32];
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  if (n < 0) throw Refused{std::string("it cannot be read: ") + std::strerror(errno)};
  const std::string_view bytes(head, static_cast<std::size_t>(n));
  const Format format = formatOf(bytes);
  if (format == Format::unknown) throw Refused{"not an archive of a known format (first bytes" + hexBytes(bytes) + ")"};
  if (format == Format::ha) throw Refused{"an HA archive, which no Debian tool reads"};
  if (readWithLibarchive(format) && process != nullptr) {
    process->read(fd, format, x);
  } else if (readWithLibarchive(format)) {
    if (x.settings().readHere == nullptr) throw Refused{"no reader program was found to read it"};
    x.settings().readHere(fd, format, x, x.limits(), x.buffer());
  } else {
    readWithTool(fd, format, x);
  }
  return true;
}

void reader(Schedule& schedule, const std::vector<Item>& items, const RunSettings& settings, Keys& keys,
            const Earlier& earlier, ReaderProcess* process) {
  ByteBuffer buffer(kBufferBytes);
  for (std::size_t i; (i = schedule.take()) != Schedule::kNone;) {
    if (!items[i].problem.empty()) {
      schedule.finish(i, BundleResult{{}, {items[i].problem}, true, 0});
      continue;
    }
    Extraction x(schedule, i, items[i].path, settings, buffer);
    try {
      if (readBundle(items[i], x, keys.of[i], earlier, process)) {
        schedule.finish(i, x.take());
      } else {
        schedule.finish(i, BundleResult{{}, {lineAbout(items[i].path, "counted by an earlier pass, not unpacked again")}, false, 0});
      }
    } catch (const Refused& r) {
      schedule.finish(i, x.refused(r.reason));
    } catch (const GivenUp&) {
      x.giveUp();
      schedule.giveBack(i);
    } catch (const std::exception& e) {
      schedule.finish(i, x.refused(std::string("it cannot be unpacked: ") + e.what()));
    }
  }
}

}  // namespace pelna::unpack
