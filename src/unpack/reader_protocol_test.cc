/*
 * Exercises the channel's encoders and decoders in memory, with no socket or reader process. Round
 * trips show that both directions agree, fixed byte strings pin the format itself, and malformed
 * input shows what is refused and with which words. Most tests walk a table of rows, each traced
 * by a name, kind or value so that a failure tells which row broke. Refusals go through one helper
 * that turns a thrown Refused into its text, which makes "no refusal yet" comparable as an empty
 * string.
 */
#include "unpack/reader_protocol.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <limits>
#include <string>

namespace pelna::unpack {
namespace {

using namespace std::string_literals;

// The reason `f` refuses with, or "" when it does not.
std::string refusal(const std::function<void()>& f) {
  // Another type of exception is not caught here, so it fails the test instead of passing for a
  // refusal.
  try {
    f();
  } catch (const Refused& r) {
    return r.reason;
  }
  return "";
}

// Must match the text refuseBadFrame throws, word for word.
const std::string kBadFrame = "its reader process sent a bad frame";

TEST(ReaderProtocol, ARequestComesBackAsItWasSent) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  // The 7-Zip row gives the three limits different values, so two swapped fields would show; the
  // row at its most would lose bits if a field were packed in fewer bytes than it needs.
  const struct {
    const char* name;
    Request request;
  } rows[] = {
      {"the defaults", {}},
      {"nothing allowed", {Format::zip, {0, 0, 0}, false}},
      {"every field at its most", {Format::ha, {kMost, kMost, std::numeric_limits<std::size_t>::max()}, true}},
      {"a 7-Zip that may write its own files", {Format::sevenZip, {1ULL << 40, 1ULL << 20, 10000}, true}},
      {"RAR 5 streamed", {Format::rar5, {1, 1, 1}, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = encodeRequest(row.request);
    ASSERT_EQ(bytes.size(), kRequestBytes);
    const std::optional<Request> got = decodeRequest(bytes);
    // Asserted, not expected, because the lines below dereference it.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->format, row.request.format);
    EXPECT_EQ(got->limits.boundBytes, row.request.limits.boundBytes);
    EXPECT_EQ(got->limits.limitMiB, row.request.limits.limitMiB);
    EXPECT_EQ(got->limits.entryCap, row.request.limits.entryCap);
    EXPECT_EQ(got->ownFiles, row.request.ownFiles);
  }
}

// The bytes a parent and a reader of another build exchange: fixed here.
TEST(ReaderProtocol, TheWireBytesStayAsTheyAre) {
  // The eight bytes of the first limit all differ, so a wrong byte order shows at once:
  // 0x0102030405060708 leaves as 08 first and 01 last. The s suffix keeps the zero bytes, which
  // would end a plain C string.
  EXPECT_EQ(encodeRequest({Format::zip, {0x0102030405060708ULL, 0x1122, 0x33}, true}),
            "Q\x01"s "\x08\x07\x06\x05\x04\x03\x02\x01" "\x22\x11\0\0\0\0\0\0"s "\x33\0\0\0\0\0\0\0"s "\x01"s);
  // Lengths count the payload alone: the dropped row has 2 bytes of reason length, 3 of "why" and
  // 1 of "e", hence 6. The write-failed row takes ENOSPC to be 28 (0x1c), as it is on Linux.
  const struct {
    Frame kind;
    std::string payload;
    std::string want;
  } rows[] = {
      {Frame::packet, "a.pkt", "B\x05\0\0\0a.pkt"s},
      {Frame::bytes, "xy", "W\x02\0\0\0xy"s},
      {Frame::packetEnd, "", "K\0\0\0\0"s},
      {Frame::dropped, droppedPayload("e", "why"), "D\x06\0\0\0\x03\0whye"s},
      {Frame::ownPacket, "b.pkt", "b\x05\0\0\0b.pkt"s},
      {Frame::credit, creditPayload(0x010203), "C\x08\0\0\0\x03\x02\x01\0\0\0\0\0"s},
      {Frame::ownPacketEnd, "", "P\0\0\0\0"s},
      {Frame::writeFailed, writeFailedPayload(ENOSPC), "X\x04\0\0\0\x1c\0\0\0"s},
      {Frame::finished, "", "F\0\0\0\0"s},
      {Frame::refused, "no", "R\x02\0\0\0no"s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(1, static_cast<char>(row.kind)));
    std::string out;
    appendFrame(out, row.kind, row.payload);
    EXPECT_EQ(out, row.want);
  }
  EXPECT_EQ(encodeRoom({5, false}), "\x05\0\0\0\0\0\0\0"s);
  // The flag is the top bit of the 64-bit word, so it lands in the last byte as 0x80 and leaves
  // the 5 alone.
  EXPECT_EQ(encodeRoom({5, true}), "\x05\0\0\0\0\0\0\x80"s);
}

TEST(ReaderProtocol, ARequestThatIsNotOneWholeIsRefused) {
  const std::string good = encodeRequest({Format::zip, {1, 2, 3}, true});
  // The last two rows keep the full length, so the leading byte alone can be what fails them.
  // "\0"s needs its suffix: without it the literal would add nothing and the row would fail for
  // its length.
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"nothing", ""},
      {"one byte short", good.substr(0, kRequestBytes - 1)},
      {"one byte more", good + "x"},
      {"led by a frame's kind", "B" + good.substr(1)},
      {"led by nothing", "\0"s + good.substr(1)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(decodeRequest(row.bytes).has_value());
  }
  // Only a 1 lets the reader write its own files.
  std::string two = good;
  two.back() = 2;
  // A 2 does not spoil the request; it still decodes, with the field read as false.
  ASSERT_TRUE(decodeRequest(two).has_value());
  EXPECT_FALSE(decodeRequest(two)->ownFiles);
}

TEST(ReaderProtocol, EachFrameComesBackWholeAndNotBefore) {
  // Two rows carry exactly kMaxPayload bytes, which is still allowed, and others carry none or a
  // single zero byte, which must not be taken for an empty payload.
  const struct {
    Frame kind;
    std::string payload;
  } rows[] = {
      {Frame::packet, "00001388.pkt"},
      {Frame::bytes, std::string(kMaxPayload, '\xff')},
      {Frame::bytes, "\0"s},
      {Frame::packetEnd, ""},
      {Frame::dropped, droppedPayload("x.txt", "not a packet")},
      {Frame::ownPacket, std::string(kMaxPayload, 'n')},
      {Frame::credit, creditPayload(kCreditStep)},
      {Frame::ownPacketEnd, ""},
      {Frame::writeFailed, writeFailedPayload(EDQUOT)},
      {Frame::finished, ""},
      {Frame::refused, "it is not a ZIP"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(1, static_cast<char>(row.kind)) + " of " + std::to_string(row.payload.size()));
    std::string wire;
    appendFrame(wire, row.kind, row.payload);
    appendFrame(wire, Frame::finished, "");  // the next frame, already there
    const std::size_t whole = kFrameHead + row.payload.size();
    const std::optional<FrameRead> f = nextFrame(wire);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->kind, row.kind);
    EXPECT_EQ(f->payload, row.payload);
    EXPECT_EQ(f->size, whole);
    // Skipping `size` bytes must land on the next head; a size off by one would give another kind
    // or no frame.
    const std::optional<FrameRead> next = nextFrame(std::string_view(wire).substr(f->size));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->kind, Frame::finished);
    // The cuts fall before and inside the head, right after it, and one byte short of the end. For
    // an empty payload `whole` is 5, so the cut at kFrameHead is a complete frame and is skipped.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, kFrameHead - 1, kFrameHead, whole - 1}) {
      if (cut >= whole) continue;
      SCOPED_TRACE("cut at " + std::to_string(cut));
      EXPECT_FALSE(nextFrame(std::string_view(wire).substr(0, cut)).has_value());
    }
  }
}

TEST(ReaderProtocol, AFrameTooLongOrOfNoKindIsRefused) {
  // A head with no payload behind it: the refusal has to come from the length alone.
  std::string tooLong;
  appendFrameHead(tooLong, Frame::bytes, kMaxPayload + 1);
  // The two Z rows differ in their length field: with 1 the frame is whole and its kind is
  // refused, with 2 a byte is still awaited and the kind is not judged yet. Q is an enumerator of
  // Frame, yet it is refused because a request has no place among frames.
  const struct {
    const char* name;
    std::string bytes;
    std::string want;  // the refusal; "" for none yet
  } rows[] = {
      {"a length past the most, refused at its head", tooLong,
       "its reader process sent a frame of " + std::to_string(kMaxPayload + 1) + " bytes"},
      {"the largest length there is", "W\xff\xff\xff\xff"s, "its reader process sent a frame of 4294967295 bytes"},
      {"a kind that is none, whole", "Z\x01\0\0\0z"s, kBadFrame},
      {"a kind that is none, not yet whole", "Z\x02\0\0\0z"s, ""},
      {"a request where a frame belongs", "Q\0\0\0\0"s, kBadFrame},
      {"a byte of nothing", "\0\0\0\0\0"s, kBadFrame},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(refusal([&] { nextFrame(row.bytes); }), row.want);
  }
}

TEST(ReaderProtocol, APayloadIsReadOnlyWhenItHoldsWhatItsKindDoes) {
  // The dropped frame: the reason and the entry, the entry cut to what a frame carries.
  const std::string payload = droppedPayload("e.pkt", "too large"), noReasonPayload = droppedPayload("e", "");
  // droppedOf returns views, so the payloads are named strings that outlive them; views into a
  // temporary would dangle by the next line.
  const Dropped d = droppedOf(payload);
  EXPECT_EQ(d.entry, "e.pkt");
  EXPECT_EQ(d.reason, "too large");
  const Dropped noReason = droppedOf(noReasonPayload);
  EXPECT_EQ(noReason.entry, "e");
  EXPECT_EQ(noReason.reason, "");
  const std::string longest = droppedPayload(std::string(kMaxPayload, 'e'), "r");
  EXPECT_EQ(longest.size(), kMaxPayload);
  // The 3 bytes missing from the entry are the 2 of the reason's length and the 1 of "r".
  EXPECT_EQ(droppedOf(longest).entry, std::string(kMaxPayload - 3, 'e'));
  EXPECT_EQ(droppedPayload("e", std::string(kMaxPayload, 'r')).size(), kMaxPayload);

  // Both ends of the allowed range, 1 and kCreditStep, are accepted; the table below takes the
  // values just outside.
  EXPECT_EQ(creditOf(creditPayload(1)), 1u);
  EXPECT_EQ(creditOf(creditPayload(kCreditStep)), kCreditStep);
  EXPECT_EQ(writeFailedOf(writeFailedPayload(ENOSPC)), ENOSPC);
  EXPECT_EQ(writeFailedOf(writeFailedPayload(0x7fffffff)), 0x7fffffff);

  // The rows of wrong length hold values that would be valid in the right one: 1 cut to 7 bytes or
  // padded to 9 still reads as 1, so the length check alone refuses them. The overlong reason
  // claims 5 bytes where 3 follow: 2 + 5 > 5.
  const struct {
    const char* name;
    std::function<void()> read;
  } bad[] = {
      {"a dropped frame of nothing", [] { droppedOf(""); }},
      {"a dropped frame of one byte", [] { droppedOf("\x01"); }},
      {"a dropped frame whose reason passes its end", [] { droppedOf("\x05\0abc"s); }},
      {"room for nothing", [] { creditOf(creditPayload(0)); }},
      {"room past a step", [] { creditOf(creditPayload(kCreditStep + 1)); }},
      {"room in 7 bytes", [] { creditOf(creditPayload(1).substr(0, 7)); }},
      {"room in 9 bytes", [] { creditOf(creditPayload(1) + "\0"s); }},
      {"an error in 3 bytes", [] { writeFailedOf("\x1c\0\0"s); }},
      {"an error in 5 bytes", [] { writeFailedOf("\x1c\0\0\0\0"s); }},
      {"a file's end with a payload", [] { requireEmpty("x"); }},
  };
  for (const auto& row : bad) {
    SCOPED_TRACE(row.name);
    // Compared with the exact text, so a refusal for some other reason does not pass.
    EXPECT_EQ(refusal(row.read), kBadFrame);
  }
  EXPECT_EQ(refusal([] { requireEmpty(""); }), "");
}

TEST(ReaderProtocol, AGrantComesBackAsItWasSent) {
  // kMeasureOnly - 1 sets the 63 bits below the flag, which shows that the largest count and the
  // flag do not disturb each other. A grant of 0 must come back as a Room holding 0, not as
  // nullopt.
  const Room rows[] = {{0, false}, {1, false}, {kCreditStep, false}, {kCreditStep, true}, {kMeasureOnly - 1, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.bytes) + (row.measureOnly ? " measured" : ""));
    const std::string bytes = encodeRoom(row);
    ASSERT_EQ(bytes.size(), kRoomBytes);
    const std::optional<Room> got = decodeRoom(bytes);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->bytes, row.bytes);
    EXPECT_EQ(got->measureOnly, row.measureOnly);
  }
  // Empty, one byte short and one byte long: a grant is accepted at exactly 8 bytes.
  EXPECT_FALSE(decodeRoom("").has_value());
  EXPECT_FALSE(decodeRoom(encodeRoom({1, false}).substr(0, 7)).has_value());
  EXPECT_FALSE(decodeRoom(encodeRoom({1, false}) + "x").has_value());
}

}  // namespace
}  // namespace pelna::unpack
