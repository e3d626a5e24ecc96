/*
 * Packs requests, frames, payloads and room grants into bytes and unpacks them again, keeping no
 * state between calls. A receiver passes the bytes it has gathered to nextFrame, gives the payload
 * to the decoder for its kind, then moves on by the returned size. Payloads, entries and reasons
 * come back as views, so those bytes must stay in place while they are used. Malformed frames and
 * payloads throw Refused, while a request or grant of the wrong length comes back as nullopt.
 */
#include "unpack/reader_protocol.h"

#include <algorithm>

#include "dos/little_endian.h"

namespace pelna::unpack {

namespace {

// Where the request's fields stand.
constexpr std::size_t kRequestFormat = 1, kRequestBound = 2, kRequestMiB = 10, kRequestCap = 18,
                      kRequestOwnFiles = 26;
// The offsets add up the field sizes: 1 + 1 + 8 + 8 + 8 = 26 for the last byte, 27 in all. A field
// added to one side alone stops the build.
static_assert(kRequestOwnFiles + 1 == kRequestBytes);

// Frame is based on char, so casting an arbitrary byte is defined; one that matches no enumerator
// falls out of the switch to the last return.
bool isFrame(char kind) {
  switch (static_cast<Frame>(kind)) {
    case Frame::packet:
    case Frame::bytes:
    case Frame::packetEnd:
    case Frame::dropped:
    case Frame::ownPacket:
    case Frame::credit:
    case Frame::ownPacketEnd:
    case Frame::writeFailed:
    case Frame::finished:
    case Frame::refused: return true;
    case Frame::request: return false;  // the unpacker's alone
  }
  return false;
}

}  // namespace

std::string encodeRequest(const Request& request) {
  std::string r;
  r.push_back(static_cast<char>(Frame::request));
  r.push_back(static_cast<char>(request.format));
  r += littleEndianBytes(request.limits.boundBytes, 8);
  r += littleEndianBytes(request.limits.limitMiB, 8);
  r += littleEndianBytes(request.limits.entryCap, 8);
  r.push_back(request.ownFiles ? 1 : 0);
  return r;
}

std::optional<Request> decodeRequest(std::string_view bytes) {
  // With the length settled first, the fixed offsets below stay inside `bytes`.
  if (bytes.size() != kRequestBytes || bytes[0] != static_cast<char>(Frame::request)) return std::nullopt;
  Request r;
  r.format = static_cast<Format>(static_cast<unsigned char>(bytes[kRequestFormat]));
  r.limits.boundBytes = littleEndianAt(bytes, kRequestBound, 8);
  r.limits.limitMiB = littleEndianAt(bytes, kRequestMiB, 8);
  r.limits.entryCap = static_cast<std::size_t>(littleEndianAt(bytes, kRequestCap, 8));
  r.ownFiles = bytes[kRequestOwnFiles] == 1;
  return r;
}

// `n` is not checked here: a head announcing more than kMaxPayload makes nextFrame throw at the
// other end.
void appendFrameHead(std::string& out, Frame kind, std::size_t n) {
  out.push_back(static_cast<char>(kind));
  out += littleEndianBytes(n, 4);
}

void appendFrame(std::string& out, Frame kind, std::string_view payload) {
  appendFrameHead(out, kind, payload.size());
  out.append(payload);
}

std::optional<FrameRead> nextFrame(std::string_view bytes) {
  if (bytes.size() < kFrameHead) return std::nullopt;
  const auto n = static_cast<std::size_t>(littleEndianAt(bytes, 1, 4));
  // Tested before waiting for the payload, so an absurd length is refused from five bytes instead
  // of being buffered for.
  if (n > kMaxPayload) throw Refused{"its reader process sent a frame of " + std::to_string(n) + " bytes"};
  if (bytes.size() - kFrameHead < n) return std::nullopt;
  if (!isFrame(bytes[0])) refuseBadFrame();
  return FrameRead{static_cast<Frame>(bytes[0]), bytes.substr(kFrameHead, n), kFrameHead + n};
}

void refuseBadFrame() { throw Refused{"its reader process sent a bad frame"}; }

void requireEmpty(std::string_view payload) {
  if (!payload.empty()) refuseBadFrame();
}

std::string droppedPayload(std::string_view entry, std::string_view reason) {
  reason = reason.substr(0, kMaxPayload - 2);
  std::string p = littleEndianBytes(reason.size(), 2);
  // The entry gets what the reason leaves: 262144 - 2 - 1 = 262141 bytes beside a one-byte reason.
  p.append(reason).append(entry.substr(0, kMaxPayload - 2 - reason.size()));
  return p;
}

Dropped droppedOf(std::string_view payload) {
  // A payload too short for its length field counts as r = 0, and 2 + 0 > size then refuses it
  // with the overlong reasons.
  const auto r = static_cast<std::size_t>(payload.size() >= 2 ? littleEndianAt(payload, 0, 2) : 0);
  if (2 + r > payload.size()) refuseBadFrame();
  return {payload.substr(2 + r), payload.substr(2, r)};
}

std::string creditPayload(std::uint64_t bytes) { return littleEndianBytes(bytes, 8); }

std::uint64_t creditOf(std::string_view payload) {
  // A wrong length becomes 0, which the range check refuses.
  const std::uint64_t bytes = payload.size() == 8 ? littleEndianAt(payload, 0, 8) : 0;
  if (bytes == 0 || bytes > kCreditStep) refuseBadFrame();
  return bytes;
}

std::string writeFailedPayload(int error) { return littleEndianBytes(static_cast<std::uint64_t>(error), 4); }

int writeFailedOf(std::string_view payload) {
  if (payload.size() != 4) refuseBadFrame();
  return static_cast<int>(littleEndianAt(payload, 0, 4));
}

std::string encodeRoom(const Room& grant) {
  // The flag shares the word with the count, so `bytes` must stay below 2^63: 5 with measureOnly
  // is 0x8000000000000005.
  return littleEndianBytes(grant.bytes | (grant.measureOnly ? kMeasureOnly : 0), 8);
}

std::optional<Room> decodeRoom(std::string_view bytes) {
  if (bytes.size() != kRoomBytes) return std::nullopt;
  const std::uint64_t v = littleEndianAt(bytes, 0, 8);
  return Room{v & ~kMeasureOnly, (v & kMeasureOnly) != 0};
}

}  // namespace pelna::unpack
