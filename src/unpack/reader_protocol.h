#pragma once
// The bytes of a reader's channel: the unpacker's request for a bundle, the reader's frames
// (a kind, the payload's length in 4 bytes, the payload) and the grants on the credit
// socket, binary fields little-endian. Both sides encode and decode them here alone; what
// each frame means, and in which order they come, is said in reader_channel.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "unpack/entry_sink.h"
#include "unpack/signature.h"

namespace pelna::unpack {

/// Each kind of frame, as the byte that leads it on the channel.
enum class Frame : char {
  request = 'Q',       ///< unpacker to reader, a bundle: fixed length, no length field
  packet = 'B',        ///< a streamed packet begins: its entry's name
  bytes = 'W',         ///< bytes of the streamed packet
  packetEnd = 'K',     ///< the streamed packet ends
  dropped = 'D',       ///< an entry not kept: the reason's length (2 bytes), the reason, the entry
  ownPacket = 'b',     ///< a packet the reader writes into a file of its own begins: its entry
  credit = 'C',        ///< room asked for the reader's own file: 8 bytes, 1 to kCreditStep
  ownPacketEnd = 'P',  ///< the reader's own file is written: no payload, its descriptor rides along
  writeFailed = 'X',   ///< the bundle ends, a write of the reader's failed: the error in 4 bytes
  finished = 'F',      ///< the bundle ends, read
  refused = 'R',       ///< the bundle ends, refused: the reason
};

/// The bytes of a request.
inline constexpr std::size_t kRequestBytes = 1 + 1 + 8 + 8 + 8 + 1;
/// The bytes of a frame's head: its kind and its payload's length.
inline constexpr std::size_t kFrameHead = 5;
/// The most bytes a frame carries.
inline constexpr std::size_t kMaxPayload = 256 * 1024;
/// The most bytes a reader asks for at once.
inline constexpr std::uint64_t kCreditStep = 1ULL << 20;
/// The bytes of a grant on the credit socket.
inline constexpr std::size_t kRoomBytes = 8;
/// Set in a grant: the rest of the bundle is measured, not written.
inline constexpr std::uint64_t kMeasureOnly = 1ULL << 63;

/// One bundle asked of a reader (its descriptor rides along).
struct Request {
  Format format = Format::unknown;
  ReadLimits limits;
  bool ownFiles = false;  ///< the reader may write large packets into unnamed files of its own
};

/// The kRequestBytes of `request`.
std::string encodeRequest(const Request& request);
/// The request `bytes` hold; nothing unless they are kRequestBytes that begin as one.
std::optional<Request> decodeRequest(std::string_view bytes);

/// Appends the head of a frame of `kind` carrying `n` bytes (at most kMaxPayload) to `out`.
void appendFrameHead(std::string& out, Frame kind, std::size_t n);
/// Appends a frame of `kind` carrying `payload` (at most kMaxPayload bytes) to `out`.
void appendFrame(std::string& out, Frame kind, std::string_view payload);

/// A whole frame at the start of the bytes received.
struct FrameRead {
  Frame kind;
  std::string_view payload;
  std::size_t size;  ///< its head and its payload
};

/// The frame `bytes` begin with; nothing while it is not all there. Throws Refused for a
/// length past kMaxPayload (once its head is there) and for a kind that is none.
std::optional<FrameRead> nextFrame(std::string_view bytes);

/// Throws Refused: the reader sent a frame that does not hold what its kind does.
[[noreturn]] void refuseBadFrame();
/// Throws Refused (refuseBadFrame) unless `payload` is empty.
void requireEmpty(std::string_view payload);

/// A dropped frame's payload: `reason`, then as much of `entry` as a frame carries.
std::string droppedPayload(std::string_view entry, std::string_view reason);
/// An entry not kept and why.
struct Dropped {
  std::string_view entry, reason;
};
/// The entry and reason in a dropped frame's `payload` (views into it); throws Refused
/// (refuseBadFrame) for one that does not hold them.
Dropped droppedOf(std::string_view payload);

/// A credit frame's payload: `bytes` asked for.
std::string creditPayload(std::uint64_t bytes);
/// The bytes a credit frame's `payload` asks for; throws Refused (refuseBadFrame) unless
/// it is 8 bytes of 1 to kCreditStep.
std::uint64_t creditOf(std::string_view payload);

/// A write-failed frame's payload: the errno value `error`.
std::string writeFailedPayload(int error);
/// The errno value in a write-failed frame's `payload`; throws Refused (refuseBadFrame)
/// unless it is 4 bytes.
int writeFailedOf(std::string_view payload);

/// Room granted for a reader's own file.
struct Room {
  std::uint64_t bytes = 0;   ///< below kMeasureOnly
  bool measureOnly = false;  ///< the rest of the bundle is measured, not written
};
/// The kRoomBytes of `grant`.
std::string encodeRoom(const Room& grant);
/// The grant `bytes` hold; nothing unless they are kRoomBytes.
std::optional<Room> decodeRoom(std::string_view bytes);

}  // namespace pelna::unpack
