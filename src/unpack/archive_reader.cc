#include "unpack/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "platform/bundle_descriptor.h"
#include "platform/system_error.h"
#include "unpack/mail_names.h"
#include "unpack/zip_directory.h"

namespace pelna::unpack {

namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string errorOf(archive* a) {
  const char* e = archive_error_string(a);
  return shown(e != nullptr ? e : "unknown error");
}

// The entry's name as bytes: as the locale gives it, else as UTF-8 (a code the locale cannot
// convert becomes '?'), so that a name is never lost for its characters.
std::string nameOf(archive_entry* entry) {
  if (const char* p = archive_entry_pathname(entry)) return p;
  if (const char* u = archive_entry_pathname_utf8(entry)) return u;
  std::string name;
  if (const wchar_t* w = archive_entry_pathname_w(entry)) {
    for (; *w != L'\0'; ++w) {
      const auto c = static_cast<std::uint32_t>(*w);
      name.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
  }
  return name;
}

bool isAscii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The bundle as libarchive reads it: blocks from the descriptor, counted as they are read
// (wherever the reader seeks to), and seeks for the formats that go back and forth.
struct Source {
  int fd;
  ByteBuffer block = ByteBuffer(64 * 1024);
  std::uint64_t read = 0;  // bytes read from the file so far
};

la_ssize_t readBlock(archive* a, void* data, const void** buffer) {
  auto* s = static_cast<Source*>(data);
  ssize_t n;
  n = static_cast<ssize_t>(readBundle(s->fd, s->block.data(), s->block.size()));
  if (n < 0) {
    const int error = errno;
    archive_set_error(a, error, "%s", systemErrorText(error).c_str());
    return -1;
  }
  s->read += static_cast<std::uint64_t>(n);
  *buffer = s->block.data();
  return n;
}

la_int64_t skipBytes(archive*, void* data, la_int64_t request) {
  auto* s = static_cast<Source*>(data);
  const long long from = seekBundle(s->fd, 0, SEEK_CUR);
  const long long to = seekBundle(s->fd, request, SEEK_CUR);
  return from < 0 || to < 0 ? 0 : to - from;
}

la_int64_t seekTo(archive*, void* data, la_int64_t offset, int whence) {
  return seekBundle(static_cast<Source*>(data)->fd, offset, whence);
}

// Counts what a bundle decompresses against the bound and each entry's output against the
// compressed bytes read for it.
class Meter {
 public:
  Meter(const Source& source, const ReadLimits& limits) : source_(source), limits_(limits) {}
  void beginEntry() {
    entryOut_ = 0;
    entryIn_ = source_.read;
  }
  void add(std::size_t n, const std::string& entry) {
    total_ += n;
    entryOut_ += n;
    if (total_ > limits_.boundBytes) throw Refused{pastTheBound(limits_.limitMiB)};
    if (entryOut_ > mostExpandedFrom(source_.read - entryIn_)) throw Refused{expandsTooMuch(entry)};
  }

 private:
  const Source& source_;
  const ReadLimits& limits_;
  std::uint64_t total_ = 0, entryOut_ = 0, entryIn_ = 0;
};

}  // namespace

void readArchive(int fd, Format format, EntrySink& x, const ReadLimits& limits, ByteBuffer& buffer) {
  std::vector<CentralEntry> central;
  if (format == Format::zip) central = centralDirectory(fd, limits.entryCap);
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) throw Refused{"out of memory"};
  switch (format) {
    case Format::zip: archive_read_support_format_zip_seekable(a.get()); break;
    case Format::sevenZip: archive_read_support_format_7zip(a.get()); break;
    case Format::lha: archive_read_support_format_lha(a.get()); break;
    case Format::rar: archive_read_support_format_rar(a.get()); break;
    case Format::rar5: archive_read_support_format_rar5(a.get()); break;
    default: throw Refused{"not read in-process"};
  }
  const std::string cannot = std::string("this ") + formatName(format) + " archive cannot be read: ";
  Source source{fd};
  archive_read_set_read_callback(a.get(), readBlock);
  archive_read_set_skip_callback(a.get(), skipBytes);
  archive_read_set_seek_callback(a.get(), seekTo);
  archive_read_set_callback_data(a.get(), &source);
  if (seekBundle(fd, 0, SEEK_SET) != 0 || archive_read_open1(a.get()) != ARCHIVE_OK) {
    throw Refused{cannot + errorOf(a.get())};
  }
  Meter meter(source, limits);
  std::size_t index = 0;
  // Reads the entry's data: into the packet, or (past a skip that would decompress anyway,
  // and that libarchive 3.6 gets wrong for 7-Zip entries of 64 KiB multiples) thrown away.
  auto readData = [&](const std::string& path, bool keep) {
    meter.beginEntry();
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0) throw Refused{cannot + errorOf(a.get())};
      meter.add(static_cast<std::size_t>(n), path);
      if (keep) x.write(buffer.data(), static_cast<std::size_t>(n));
    }
  };
  for (;; ++index) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) throw Refused{cannot + errorOf(a.get())};
    x.countEntry();
    std::string path = nameOf(entry);
    if (format == Format::zip && !central.empty()) {
      // The name unzip gives it; the library read the same local header.
      if (index >= central.size() || (isAscii(central[index].name) && path != central[index].name)) {
        throw Refused{cannot + "its entries are not those its central directory lists"};
      }
      path = central[index].name;
    }
    std::string base = path;
    while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    const auto slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base.erase(0, slash + 1);
    const bool regular = archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr &&
                         archive_entry_symlink(entry) == nullptr;
    const bool skipCostsNothing = format == Format::zip || archive_entry_is_encrypted(entry);
    if (!isPacketName(base)) {
      if (archive_entry_filetype(entry) != AE_IFDIR) x.drop(path, "not a packet");
      if (!skipCostsNothing) readData(path, false);
      continue;
    }
    if (!regular) {
      x.drop(path, "not a regular file");
      if (!skipCostsNothing) readData(path, false);
      continue;
    }
    if (archive_entry_is_encrypted(entry)) throw Refused{"its entry " + shown(path) + " is encrypted"};
    if (archive_entry_size_is_set(entry)) {
      const auto declared = static_cast<std::uint64_t>(archive_entry_size(entry));
      if (declared > limits.boundBytes) throw Refused{pastTheBound(limits.limitMiB)};
      x.expectBytes(declared);
    }
    x.beginPacket(path);
    readData(path, true);
    x.endPacket();
  }
  if (format == Format::zip && !central.empty() && index != central.size()) {
    throw Refused{cannot + "its entries are not those its central directory lists"};
  }
}

}  // namespace pelna::unpack
