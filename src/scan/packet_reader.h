#pragma once
// One packet open for reading: byte offsets from 0, a read-ahead window over the file, and
// the reads that a packet's NUL- and CR-ended pieces need.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dos/text.h"
#include "platform/platform.h"

namespace pelna {

/// What ended a read of a text's first line.
enum class LineEnd { cr, nul, end };

/// A packet file open for reading only. Failures are raised; the end of the file is not one
/// by itself: each read says when it met it.
class PacketReader {
 public:
  /// Opens the packet `name` for reading (never creating it); failures as the file system's.
  PacketReader(DosFileSystem& files, const Text& name);
  PacketReader(const PacketReader&) = delete;
  PacketReader& operator=(const PacketReader&) = delete;

  /// The key naming the file that was opened (its Linux path on the real platform).
  const std::string& identity() const { return identity_; }
  /// The offset of the next byte.
  std::int64_t offset() const { return offset_; }
  /// The file's length in bytes, as it was when it was opened.
  std::int64_t length() const { return length_; }
  /// Makes `offset` the next byte's; any offset from 0 on, also past the end.
  void seek(std::int64_t offset) { offset_ = offset; }

  /// The bytes from the next one to the end of the read-ahead, not consumed; empty only at
  /// the end of the file. The byte just past them may be read, and is 0 (a scan for a byte
  /// that also stops at a NUL needs no bound).
  std::string_view ahead();
  /// Up to `n` bytes from `offset` into `out`, fewer at the end of the file; neither the
  /// offset nor the read-ahead changes. How many it read.
  std::size_t peekAt(std::int64_t offset, char* out, std::size_t n);
  /// Consumes `n` bytes, at most as many as ahead() shows.
  void skip(std::size_t n) { offset_ += static_cast<std::int64_t>(n); }
  /// The next byte, consumed; -1 at the end of the file.
  int readByte();
  /// Up to `n` bytes into `out` (its storage reused), fewer at the end of the file.
  void read(std::size_t n, Text& out);

  /// Consumes the bytes through the next `terminator`; those before it are appended to
  /// `out` when given. False at the end of the file. Fails with 5 when the piece would pass
  /// the text limit.
  bool readThrough(char terminator, Text* out);
  /// Reads up to `n` bytes into `out`, stopping before a NUL, which is left unread.
  void readBeforeNul(std::size_t n, Text& out);
  /// Appends the bytes up to a CR, which is consumed, or a NUL, which is left unread, to
  /// `out`; says which one ended them, or the end of the file. Fails with 5 past the text
  /// limit.
  LineEnd readLine(Text& out);

 private:
  std::string_view aheadSlow();
  std::string identity_;
  std::unique_ptr<PlatformFile> file_;
  std::int64_t offset_ = 0;
  std::int64_t length_ = 0;
  std::string buffer_;
  std::int64_t bufferStart_ = 0;  // the offset of buffer_[0]
};

}  // namespace pelna
