/*
 * Reads a ZIP archive's central directory through its descriptor and lists the entries by where
 * their local headers lie. The end record, sought from the back of the file, gives the entry count
 * and the directory's place; each directory header is then checked against the local header it
 * points to. A directory that cannot be located or read gives an empty list, while too many
 * entries, a name mismatch or a shared local header throws Refused.
 */
#include "unpack/zip_directory.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>

#include "dos/little_endian.h"
#include "platform/bundle_descriptor.h"
#include "unpack/entry_sink.h"
#include "unpack/mail_names.h"

namespace pelna::unpack {

namespace {

std::uint64_t le(std::string_view s, std::size_t at, int n) { return littleEndianAt(s, at, n); }

std::uint32_t crc32Of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Loops because one read may return fewer bytes than asked; reaching the end of the file before
// `n` bytes counts as failure.
bool readAt(int fd, std::string& buf, std::size_t n, std::uint64_t at) {
  buf.assign(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    const long long r = readBundleAt(fd, at + got, buf.data() + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// The data of the extra field `tag` ("" for none), and whether there is one.
bool extraField(std::string_view extra, std::uint16_t tag, std::string_view& data) {
  // A field is a 2-byte tag, a 2-byte size and the data, so one of 5 data bytes puts the next 9
  // bytes on. A size running past the end stops the search as if the tag were absent.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const auto id = static_cast<std::uint16_t>(le(extra, at, 2));
    const auto size = static_cast<std::size_t>(le(extra, at + 2, 2));
    if (at + 4 + size > extra.size()) return false;
    if (id == tag) {
      data = extra.substr(at + 4, size);
      return true;
    }
    at += 4 + size;
  }
  return false;
}

constexpr std::uint16_t kUnicodePath = 0x7075;

struct EndRecord {
  std::uint64_t at = 0;  // where the end record lies
  std::uint64_t count = 0, size = 0, offset = 0;
  bool countKnown = true;
};

bool findEnd(int fd, EndRecord& end) {
  const std::optional<FileFacts> facts = bundleFacts(fd);
  if (!facts || facts->size < 22) return false;
  const std::uint64_t fileSize = facts->size;
  // The end record is 22 bytes plus a comment of at most 65535, so it starts within the last 65557
  // bytes.
  const std::uint64_t tail = std::min<std::uint64_t>(fileSize, 22 + 65535);
  std::string buf;
  if (!readAt(fd, buf, tail, fileSize - tail)) return false;
  const auto at = buf.rfind(std::string("PK\x05\x06", 4));
  if (at == std::string::npos || at + 22 > buf.size()) return false;
  end.at = fileSize - tail + at;
  end.count = le(buf, at + 10, 2);
  end.size = le(buf, at + 12, 4);
  end.offset = le(buf, at + 16, 4);
  // 0xFFFF says the real count is in the ZIP64 record; unless that is read below, the count stays
  // unknown.
  end.countKnown = end.count != 0xFFFF;
  // A ZIP64 end record, found by its locator just before the end record.
  if ((!end.countKnown || end.size == 0xFFFFFFFF || end.offset == 0xFFFFFFFF) && at >= 20 &&
      buf.compare(at - 20, 4, "PK\x06\x07") == 0) {
    std::string z;
    if (readAt(fd, z, 56, le(buf, at - 20 + 8, 8)) && z.compare(0, 4, "PK\x06\x06") == 0) {
      end.count = le(z, 32, 8);
      end.size = le(z, 40, 8);
      end.offset = le(z, 48, 8);
      end.countKnown = true;
    }
  }
  return true;
}

}  // namespace

// 0 also stands for a missing end record or an unknown count, so it does not prove the archive
// empty.
std::uint64_t zipEntryCount(int fd) {
  EndRecord end;
  if (!findEnd(fd, end) || !end.countKnown) return 0;
  return end.count;
}

std::vector<CentralEntry> centralDirectory(int fd, std::size_t entryCap) {
  std::vector<CentralEntry> entries;
  EndRecord end;
  if (!findEnd(fd, end)) return entries;
  if (end.countKnown && end.count > entryCap) throw Refused{tooManyEntries(entryCap)};
  // The directory must end at or before the end record, or the subtraction below would wrap. With
  // the end record at 1500, offset 900 and size 100, the shift is 500.
  if (end.offset + end.size > end.at || end.size > (std::uint64_t{1} << 30)) return entries;
  // Data before the archive (a self-extractor's) moves every offset by the same amount.
  const std::uint64_t base = end.at - (end.offset + end.size);
  std::string dir;
  if (!readAt(fd, dir, static_cast<std::size_t>(end.size), base + end.offset)) return entries;
  std::string local;
  for (std::size_t at = 0; at + 46 <= dir.size() && dir.compare(at, 4, "PK\x01\x02") == 0;) {
    // Checked again for each header, since the count in the end record may be unknown or lower
    // than what the directory holds.
    if (entries.size() == entryCap) throw Refused{tooManyEntries(entryCap)};
    const auto nameLength = static_cast<std::size_t>(le(dir, at + 28, 2));
    const auto extraLength = static_cast<std::size_t>(le(dir, at + 30, 2));
    const auto commentLength = static_cast<std::size_t>(le(dir, at + 32, 2));
    if (at + 46 + nameLength + extraLength > dir.size()) break;
    CentralEntry e;
    e.offset = base + le(dir, at + 42, 4);
    const std::string_view header(dir.data() + at + 46, nameLength);
    const std::string_view extra(dir.data() + at + 46 + nameLength, extraLength);
    std::string_view zip64;
    if (le(dir, at + 42, 4) == 0xFFFFFFFF && extraField(extra, 0x0001, zip64)) {
      // The ZIP64 field holds the sizes first when they are 0xFFFFFFFF in the header.
      std::size_t skip = (le(dir, at + 24, 4) == 0xFFFFFFFF ? 8 : 0) + (le(dir, at + 20, 4) == 0xFFFFFFFF ? 8 : 0);
      // With both sizes moved here, `skip` is 16 and the field needs 24 bytes to hold the offset.
      if (zip64.size() >= skip + 8) e.offset = base + le(zip64, skip, 8);
    }
    e.name = header;
    std::string_view unicode;
    const bool centralUnicode = extraField(extra, kUnicodePath, unicode);
    // The field holds a version byte, the CRC-32 of the header's name and then the Unicode name. A
    // CRC that no longer matches means the header's name was changed without it, so the header's
    // name stands.
    if (centralUnicode && unicode.size() >= 5 && unicode[0] == 1 &&
        le(unicode, 1, 4) == crc32Of(header)) {
      e.name = unicode.substr(5);
    }
    // The local header must name the entry as the central directory does, or the library
    // (which goes by the local header) would read it under another name than unzip.
    if (!readAt(fd, local, 30, e.offset) || local.compare(0, 4, "PK\x03\x04") != 0) {
      throw Refused{"its entry " + shown(e.name) + " has no local header where its central directory says"};
    }
    // The local header has its own lengths, as its extra data may differ from the directory's.
    const auto localName = static_cast<std::size_t>(le(local, 26, 2));
    const auto localExtra = static_cast<std::size_t>(le(local, 28, 2));
    if (!readAt(fd, local, localName + localExtra, e.offset + 30)) {
      throw Refused{"its entry " + shown(e.name) + " has no local header where its central directory says"};
    }
    std::string_view localUnicode;
    const bool hasLocalUnicode =
        extraField(std::string_view(local).substr(localName), kUnicodePath, localUnicode);
    // Raw header names are compared, and the Unicode fields must agree in presence and content,
    // even where the central one was not used for the name.
    if (std::string_view(local).substr(0, localName) != header || hasLocalUnicode != centralUnicode ||
        (hasLocalUnicode && localUnicode != unicode)) {
      throw Refused{"its entry " + shown(e.name) + " is named " + shown(std::string_view(local).substr(0, localName)) +
                    " in its local header"};
    }
    entries.push_back(std::move(e));
    at += 46 + nameLength + extraLength + commentLength;
  }
  // Sorting brings equal offsets side by side, so comparing neighbours finds every shared header.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const CentralEntry& a, const CentralEntry& b) { return a.offset < b.offset; });
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].offset == entries[i - 1].offset) {
      throw Refused{"its entries " + shown(entries[i - 1].name) + " and " + shown(entries[i].name) +
                    " share one local header"};
    }
  }
  return entries;
}

}  // namespace pelna::unpack
