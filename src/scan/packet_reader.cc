/*
 * Reads a packet through one buffer that is refilled on demand. The sequential reads share a loop:
 * look at ahead(), take a piece, skip() it, and look again until the wanted bytes, a stop byte or
 * an empty view ends it. A view points into the buffer, so it holds only until a later ahead()
 * refills it; the reads therefore copy a piece out before asking for the next.
 */
#include "scan/packet_reader.h"

#include <algorithm>
#include <cstring>

#include "dos/dos_name.h"
#include "dos/failure.h"

namespace pelna {

namespace {

[[noreturn]] void textTooLong() { raiseFailure(kIllegalFunctionCall, "a name or a first line longer than 32767 bytes"); }

}  // namespace

PacketReader::PacketReader(DosFileSystem& files, const Text& name) {
  checkDosName(name);
  file_ = files.open(name, OpenMode::read, identity_);
  length_ = static_cast<std::int64_t>(file_->length());
}

// A seek in either direction needs no reset, since the offset is tested against the window here.
// With bufferStart_ 100 and 50 bytes buffered, offset 120 gives the last 30 bytes; offset 150 or
// 90 refills.
std::string_view PacketReader::ahead() {
  if (offset_ >= bufferStart_ && offset_ < bufferStart_ + static_cast<std::int64_t>(buffer_.size())) {
    return std::string_view(buffer_).substr(static_cast<std::size_t>(offset_ - bufferStart_));
  }
  return aheadSlow();
}

std::string_view PacketReader::aheadSlow() {
  if (offset_ >= length_) return {};
  // No more than the packet holds: a small packet takes a small buffer, not a block that
  // the allocator maps, zeroes and unmaps again for each packet.
  const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kReadAheadBytes, length_ - offset_));
  buffer_.resize(want);
  // Cut to what was really read; if that is nothing, the empty view reads as the end of the file,
  // even short of length_.
  buffer_.resize(file_->readAt(static_cast<std::uint64_t>(offset_), buffer_.data(), want));
  bufferStart_ = offset_;
  return buffer_;
}

std::size_t PacketReader::peekAt(std::int64_t offset, char* out, std::size_t n) {
  if (offset >= length_) return 0;
  return file_->readAt(static_cast<std::uint64_t>(offset), out, std::min<std::size_t>(n, static_cast<std::size_t>(length_ - offset)));
}

int PacketReader::readByte() {
  const std::string_view view = ahead();
  if (view.empty()) return -1;
  ++offset_;
  return static_cast<unsigned char>(view[0]);
}

void PacketReader::read(std::size_t n, Text& out) {
  out.clear();
  while (out.size() < n) {
    const std::string_view view = ahead();
    if (view.empty()) return;
    const std::string_view piece = view.substr(0, n - out.size());
    out.append(piece);
    skip(piece.size());
  }
}

// The limit counts the bytes this call passes over, even without `out`, and not what `out` held
// before. When it returns false, the bytes up to the end are already consumed and appended.
bool PacketReader::readThrough(char terminator, Text* out) {
  std::size_t taken = 0;
  for (;;) {
    const std::string_view view = ahead();
    if (view.empty()) return false;
    const void* hit = std::memchr(view.data(), terminator, view.size());
    const std::size_t piece = hit == nullptr ? view.size() : static_cast<std::size_t>(static_cast<const char*>(hit) - view.data());
    if ((taken += piece) > kTextLimit) textTooLong();
    if (out != nullptr) out->append(view.substr(0, piece));
    if (hit != nullptr) {
      // One more than the piece, to pass the terminator: for "abc" and its terminator, piece is 3
      // and 4 bytes go.
      skip(piece + 1);
      return true;
    }
    skip(piece);
  }
}

void PacketReader::readBeforeNul(std::size_t n, Text& out) {
  out.clear();
  while (out.size() < n) {
    const std::string_view view = ahead().substr(0, n - out.size());
    if (view.empty()) return;
    const std::size_t nul = view.find('\0');
    // Without a NUL, `nul` is npos and the whole view is taken.
    out.append(view.substr(0, nul));
    if (nul != std::string_view::npos) {
      skip(nul);
      return;
    }
    skip(view.size());
  }
}

// `out` is not cleared, so text already in it counts toward the limit. A line may span several
// refills.
LineEnd PacketReader::readLine(Text& out) {
  for (;;) {
    const std::string_view view = ahead();
    if (view.empty()) return LineEnd::end;
    std::size_t piece = 0;
    while (piece < view.size() && view[piece] != '\r' && view[piece] != '\0') ++piece;
    const std::size_t stop = piece < view.size() ? piece : std::string_view::npos;
    if (out.size() + piece > kTextLimit) textTooLong();
    out.append(view.substr(0, piece));
    if (stop == std::string_view::npos) {
      skip(piece);
      continue;
    }
    if (view[stop] == '\r') {
      skip(piece + 1);
      return LineEnd::cr;
    }
    skip(piece);
    return LineEnd::nul;
  }
}

}  // namespace pelna
