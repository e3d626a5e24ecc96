#include "unpack/reader_loop.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "dos/environment_number.h"
#include "platform/descriptor_passing.h"
#include "platform/reader_child_posix.h"
#include "platform/stage_files.h"
#include "unpack/archive_reader.h"
#include "unpack/reader_channel.h"

namespace pelna::unpack {

namespace {

std::string memoryReason(unsigned long long mib) {
  return "it needs more memory than the " + std::to_string(mib) + " MiB a reader may take (PELNA_UNPACK_MEMORY_MB)";
}

bool aboutMemory(const std::string& reason) {
  return reason.find("alloc") != std::string::npos || reason.find("memory") != std::string::npos ||
         reason.find("Memory") != std::string::npos;
}

// The room the unpacker granted for the packet being written into the reader's own file,
// from the credit socket: what was asked, granted and written.
struct Credit {
  std::uint64_t asked = 0, granted = 0, written = 0;
  bool measureOnly = false;  // the rest of the bundle is measured: nothing more written

  // Takes the grants the unpacker sent, without waiting.
  void drain() {
    while (granted < asked && take(false)) {
    }
  }
  // Waits until at least `total` is granted.
  void waitFor(std::uint64_t total) {
    while (granted < total) {
      if (!take(true)) exitAtOnce(0);  // the unpacker is gone, or ended this reader
    }
  }
  // Waits for the answer to every question asked, and starts afresh.
  void settle() {
    waitFor(asked);
    asked = granted = written = 0;
  }

 private:
  bool take(bool wait) {
    char b[kRoomBytes];
    const long long n = receiveDatagram(kCreditDescriptor, b, sizeof b, wait);
    if (n == -2) return true;
    const std::optional<Room> grant = n < 0 ? std::nullopt : decodeRoom(std::string_view(b, static_cast<std::size_t>(n)));
    if (!grant) return false;
    if (grant->measureOnly) measureOnly = true;
    granted += grant->bytes;
    return true;
  }
};

// The error of a write into one of the reader's own files.
struct WriteFailed {
  int error;
};

// O_TMPFILE is refused once for the directory: every packet streamed from then on.
bool unnamedRefused = false;

// The reader's sink: frames on the socket, small ones gathered into one write; a packet
// written straight into an unnamed file of the reader's when the request allows it.
class ChannelSink : public EntrySink {
 public:
  ChannelSink(int fd, std::size_t cap, bool ownFiles, Credit& credit)
      : fd_(fd), cap_(cap), ownFiles_(ownFiles), credit_(credit) {}
  ~ChannelSink() override {
    closeOwnDescriptor(stage_);
  }
  ChannelSink(const ChannelSink&) = delete;
  ChannelSink& operator=(const ChannelSink&) = delete;

  void countEntry() override {
    if (++entries_ > cap_) throw Refused{tooManyEntries(cap_)};
  }
  void drop(std::string_view entry, std::string_view reason) override {
    frame(Frame::dropped, droppedPayload(entry, reason));
  }
  void expectBytes(std::uint64_t bytes) override { expected_ = bytes; }
  void beginPacket(std::string_view entry) override {
    // A large packet saves its two copies through the socket; a small one, the passing
    // of its file.
    const std::uint64_t expected = std::exchange(expected_, 0);
    const bool large = expected >= kOwnFileFrom;
    if (large && ownFiles_ && !unnamedRefused) {
      stage_ = openUnnamedFile();
      if (stage_ < 0 && refusesUnnamed(errno)) unnamedRefused = true;
    }
    frame(stage_ >= 0 ? Frame::ownPacket : Frame::packet, entry.substr(0, kMaxPayload));
    if (stage_ >= 0) {
      declared_ = large ? expected : 0;
      ask(0);
      flush();
    }
  }
  void write(const char* data, std::size_t n) override {
    if (stage_ >= 0) {
      writeOwn(data, n);
      return;
    }
    while (n > 0) {
      const std::size_t part = std::min(n, kMaxPayload);
      if (part < 4096) {
        frame(Frame::bytes, std::string_view(data, part));
      } else {
        // A large block goes out as it is, after what was gathered before it.
        appendFrameHead(out_, Frame::bytes, part);
        iovec io[2] = {{out_.data(), out_.size()}, {const_cast<char*>(data), part}};
        if (!sendAllVectors(fd_, io, 2)) exitAtOnce(0);  // the unpacker is gone
        out_.clear();
      }
      data += part;
      n -= part;
    }
  }
  void endPacket() override {
    if (stage_ < 0) {
      frame(Frame::packetEnd, {});
      return;
    }
    flush();
    credit_.settle();
    sendFile();
    closeOwnDescriptor(stage_);
    stage_ = -1;
  }
  // Waits for the answers to what was asked, before the bundle's end is said: the
  // unpacker charged it, and a grant left unread would be taken for the next packet's.
  void settle() {
    flush();
    credit_.settle();
  }
  void frame(Frame kind, std::string_view payload) {
    appendFrame(out_, kind, payload);
    if (out_.size() >= kMaxPayload) flush();
  }
  void flush() {
    if (out_.empty()) return;
    iovec io{out_.data(), out_.size()};
    if (!sendAllVectors(fd_, &io, 1)) exitAtOnce(0);  // the unpacker is gone
    out_.clear();
  }

 private:
  void writeOwn(const char* data, std::size_t n) {
    credit_.drain();
    if (credit_.granted < credit_.written + n) {
      if (credit_.asked < credit_.written + n) ask(credit_.written + n - credit_.asked);
      flush();
      credit_.waitFor(credit_.written + n);
    }
    if (credit_.measureOnly) {
      credit_.written += n;
      n = 0;
    }
    while (n > 0) {
      const long long w = writeThroughInterruptions(stage_, data, n);
      if (w <= 0) throw WriteFailed{w < 0 ? static_cast<int>(-w) : ENOSPC};
      data += w;
      n -= static_cast<std::size_t>(w);
      credit_.written += static_cast<std::uint64_t>(w);
    }
    // The next room asked for while this is written, once less than half a step is left.
    if (credit_.asked - credit_.written < kCreditStep / 2 && declared_ > credit_.asked) {
      ask(0);
      flush();
    }
  }
  // Asks for room for at least `least` more bytes: what the entry declares is left, at
  // most a step.
  void ask(std::uint64_t least) {
    const std::uint64_t left = declared_ > credit_.asked ? declared_ - credit_.asked : 0;
    const std::uint64_t n = std::min(kCreditStep, std::max(least, left));
    if (n == 0) return;
    frame(Frame::credit, creditPayload(n));
    credit_.asked += n;
  }
  // Frame::ownPacketEnd, alone in its write, with the file's descriptor.
  void sendFile() {
    std::string head;
    appendFrameHead(head, Frame::ownPacketEnd, 0);
    if (!sendWithDescriptors(fd_, head, {&stage_, 1})) exitAtOnce(0);  // the unpacker is gone
  }

  int fd_;
  std::size_t cap_;
  bool ownFiles_;
  Credit& credit_;
  std::size_t entries_ = 0;
  std::string out_;
  int stage_ = -1;
  std::uint64_t expected_ = 0;  // what the next packet declares
  std::uint64_t declared_ = 0;  // what the packet being written declares
};

}  // namespace

int readerProcessMain(const std::vector<std::string>& args) {
  if (args.size() != 2) return 2;
  // As the unpacker gives them: within the bounds of PELNA_UNPACK_MEMORY_MB and
  // PELNA_UNPACK_CPU_SECONDS.
  const unsigned long long mib = environmentNumber(args[0].c_str(), 0, kReaderMiBBound).value_or(0);
  const unsigned long long cpu = environmentNumber(args[1].c_str(), 0, kReaderCpuBound).value_or(0);
  if (mib == 0 || cpu == 0) return 2;
  // The reader ends with the unpacker (its start sets the parent-death signal) and holds
  // none of its descriptors but the channel, its credit socket and the standard output
  // and error: no lock, no token, no other reader's channel.
  constexpr unsigned kFirstOther = kCreditDescriptor + 1;
  closeDescriptorsFrom(kFirstOther);
  // The unpacker stops its readers itself; a terminal's signals are for it alone. Names in
  // UTF-8 whatever the locale, so that libarchive converts what it can.
  prepareReaderProcess();
  if (!limitAddressSpace(mib << 20)) return 3;
  ByteBuffer buffer(kMaxPayload);
  Credit credit;
  for (;;) {
    char bytes[kRequestBytes];
    std::vector<int> received;
    const long long got = receiveWithDescriptors(0, bytes, sizeof bytes, 1, received).bytes;
    if (got <= 0) return 0;
    const int fd = received.empty() ? -1 : received.front();
    const std::optional<Request> request = decodeRequest(std::string_view(bytes, static_cast<std::size_t>(got)));
    if (!request || fd < 0) return 4;
    const ReadLimits& limits = request->limits;
    // This bundle's CPU time: what the reader used so far and its share.
    limitCpuFromNow(cpu);
    credit.measureOnly = false;
    ChannelSink bundleSink(0, limits.entryCap, request->ownFiles, credit);
    std::string refused;
    bool failed = false;
    int writeError = 0;
    try {
      // From the bundle's start: its descriptor shares its offset with the unpacker's, and
      // with a reader that was ended halfway through it.
      if (const std::string why = rewindDescriptor(fd); !why.empty()) throw Refused{"it cannot be read: " + why};
      readArchive(fd, request->format, bundleSink, limits, buffer);
    } catch (const Refused& r) {
      failed = true;
      refused = aboutMemory(r.reason) ? memoryReason(mib) + ": " + r.reason : r.reason;
    } catch (const std::bad_alloc&) {
      failed = true;
      refused = memoryReason(mib);
    } catch (const WriteFailed& w) {
      writeError = w.error;
    }
    closeOwnDescriptor(fd);
    bundleSink.settle();
    if (writeError != 0) {
      bundleSink.frame(Frame::writeFailed, writeFailedPayload(writeError));
    } else if (failed) {
      bundleSink.frame(Frame::refused, refused);
    } else {
      bundleSink.frame(Frame::finished, {});
    }
    bundleSink.flush();
  }
}

}  // namespace pelna::unpack
