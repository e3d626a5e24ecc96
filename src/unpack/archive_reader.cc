#include "unpack/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "unpack/mail_names.h"

namespace pelna::unpack {

namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string errorOf(archive* a) {
  const char* e = archive_error_string(a);
  return shown(e != nullptr ? e : "unknown error");
}

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool readInProcess(Format format) {
  switch (format) {
    case Format::zip:
    case Format::sevenZip:
    case Format::lha:
    case Format::rar:
    case Format::rar5: return true;
    default: return false;
  }
}

std::uint64_t zipEntryCount(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 22) return 0;
  const off_t tail = std::min<off_t>(st.st_size, 22 + 65535);
  std::string buf(static_cast<std::size_t>(tail), '\0');
  if (::pread(fd, buf.data(), buf.size(), st.st_size - tail) != static_cast<ssize_t>(buf.size())) return 0;
  const auto at = buf.rfind(std::string("PK\x05\x06", 4));
  if (at == std::string::npos || at + 22 > buf.size()) return 0;
  const std::uint16_t count = le16(reinterpret_cast<const unsigned char*>(buf.data()) + at + 10);
  return count == 0xFFFF ? 0 : count;  // 0xFFFF: the count is in a ZIP64 record
}

void readArchive(int fd, Format format, Extraction& x) {
  if (format == Format::zip && zipEntryCount(fd) > x.settings().entryCap) x.refuseForEntries();
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) throw Refused{"out of memory"};
  switch (format) {
    case Format::zip: archive_read_support_format_zip(a.get()); break;
    case Format::sevenZip: archive_read_support_format_7zip(a.get()); break;
    case Format::lha: archive_read_support_format_lha(a.get()); break;
    case Format::rar: archive_read_support_format_rar(a.get()); break;
    case Format::rar5: archive_read_support_format_rar5(a.get()); break;
    default: throw Refused{"not read in-process"};
  }
  const std::string cannot = std::string("this ") + formatName(format) + " archive cannot be read: ";
  if (::lseek(fd, 0, SEEK_SET) != 0 || archive_read_open_fd(a.get(), fd, 64 * 1024) != ARCHIVE_OK) {
    throw Refused{cannot + errorOf(a.get())};
  }
  std::vector<char>& buffer = x.buffer();
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) throw Refused{cannot + errorOf(a.get())};
    x.countEntry();
    const char* p = archive_entry_pathname(entry);
    const std::string path = p != nullptr ? p : "";
    std::string base = path;
    while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    const auto slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base.erase(0, slash + 1);
    const bool regular = archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
                         archive_entry_symlink(entry) == nullptr;
    if (!isPacketName(base)) {
      if (archive_entry_filetype(entry) != AE_IFDIR) x.drop(path, "not a packet");
      continue;
    }
    if (!regular) {
      x.drop(path, "not a regular file");
      continue;
    }
    if (archive_entry_is_encrypted(entry)) throw Refused{"its entry " + shown(path) + " is encrypted"};
    if (archive_entry_size_is_set(entry) && static_cast<std::uint64_t>(archive_entry_size(entry)) > x.bound()) {
      x.refuseForBound();
    }
    x.beginPacket(path);
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) throw Refused{cannot + errorOf(a.get())};
      x.write(buffer.data(), static_cast<std::size_t>(n));
    }
    x.endPacket();
  }
}

void readBarePacket(int fd, const std::string& name, Extraction& x) {
  std::vector<char>& buffer = x.buffer();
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

}  // namespace pelna::unpack
