#pragma once
// One reading of one bundle: its packets streamed into stage files under the bound, the
// entries it drops, and how it ends.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unpack/byte_buffer.h"
#include "unpack/entry_sink.h"
#include "unpack/schedule.h"
#include "unpack/signature.h"

namespace pelna::unpack {

/// Ends a reading: the bundle is given back, to be read again when it is the next to place.
struct GivenUp {};

/// Ends a reading at the packet bound: the packets so far are placed, the rest wait for
/// the next pass.
struct Sliced {};

/// The most packets one run places: what one pass of pelna counts (its listing's 1,000),
/// the packets already in the mail directory included.
inline constexpr std::size_t kPacketsAPass = 1000;

/// Reads a libarchive bundle in this process (readArchive, for the tests and the fuzz
/// targets; the unpacker itself never loads libarchive).
using ReadHere = void (*)(int fd, Format format, EntrySink& sink, const ReadLimits& limits, ByteBuffer& buffer);

/// What the reading of a bundle needs from its run.
struct RunSettings {
  std::uint64_t limitMiB = 1024;
  std::size_t entryCap = 10000;
  std::uint64_t blockBytes = 4096;  ///< the mail directory's block: each packet costs whole ones
  std::string readerProgram;    ///< the program run as reader processes ("": read with readHere)
  ReadHere readHere = nullptr;  ///< without a reader program: reads in-process (nullptr: refused)
  std::uint64_t readerMiB = 256;    ///< the memory one reader process may take
  unsigned readerCpuSeconds = 30;   ///< the CPU time one reader process may take for a bundle
  std::size_t maxReaders = 0;       ///< at most this many readers at once (0: no cap)
  bool stopOnSignals = false;  ///< SIGTERM, SIGINT and SIGHUP stop the run cleanly
  bool recount = false;        ///< bundles counted by earlier passes are unpacked again
  bool verbose = false;        ///< each bundle counted by earlier passes is named
  std::uint64_t keepDays = 30;  ///< a set-aside bundle keeps its key this many days
  std::function<std::int64_t()> now;  ///< the clock, seconds since 1970 (nullptr: the system's)
  std::function<void()> afterListing;  ///< called once the inbound is listed (for tests)
  std::string runId;      ///< the run's token id, which its stage files and directories carry
  std::string tmpdir;     ///< absolute
  std::string directory;  ///< the current directory, absolute, for messages
};

/// The stage files and messages of one reading; stage files are removed unless taken.
class Extraction : public EntrySink {
 public:
  Extraction(Schedule& schedule, std::size_t index, const std::string& bundle, const RunSettings& settings,
             ByteBuffer& buffer);
  ~Extraction();
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;

  /// Starts a packet for the entry (its path in the bundle); its own name from the entry.
  void beginPacket(std::string_view entry) override;
  /// The bundle's first `packets` packets were counted by earlier passes: they are read and
  /// thrown away, and the packets after them placed.
  void skipPackets(std::size_t packets) { skip_ = packets; }
  /// Writes bytes of the current packet, charged to the bound in whole blocks (throws
  /// Refused or GivenUp).
  void write(const char* data, std::size_t n) override;
  /// Writes bytes that were charged already (through `charge`).
  void writeCharged(const char* data, std::size_t n);
  /// Ends the current packet.
  void endPacket() override;
  /// Starts a packet for the entry that its reader process writes into a file of its own.
  void beginWrittenPacket(std::string_view entry);
  /// Charges room for `n` more bytes of that file, before the reader writes them (throws
  /// Refused or GivenUp).
  void chargeWritten(std::uint64_t n);
  /// Ends that packet with its file, open on `fd` (taken over here): an unnamed regular
  /// file of this directory's file system holding no more than the bytes charged, whose
  /// room not written goes back; or Refused.
  void endWrittenPacket(int fd);
  /// Throws Refused for a packet that could not be written, for the system's `error`.
  [[noreturn]] void refuseForWriting(int error);
  /// Names a dropped entry with the reason (the first kDroppedLines of a bundle; one line
  /// at its end says how many more).
  void drop(std::string_view entry, std::string_view reason) override;
  /// Charges `n` bytes that an external tool wrote (throws Refused or GivenUp).
  void charge(std::uint64_t n);
  /// Counts one entry of the bundle; throws Refused past the entry cap.
  void countEntry() override;
  /// Throws Refused with the bound's reason.
  [[noreturn]] void refuseForBound() const;
  /// Throws Refused with the entry cap's reason.
  [[noreturn]] void refuseForEntries() const;
  /// Throws GivenUp once the run is stopped.
  void checkStopped() const;
  /// How this reading meets the bound when it finds no room: with `may`, it goes on
  /// without writing, measured (see Schedule), until it would hold `past` bytes more than
  /// the room left; without, it is given back (a bundle read ahead) or refused.
  void measureWith(bool may, std::uint64_t past) {
    mayMeasure_ = may;
    measurePast_ = past;
  }
  /// True once the reading goes on without writing.
  bool measuring() const { return measuring_; }
  /// True when the bundle is read ahead while the run measures what it reads ahead.
  bool measuredAhead() const { return schedule_.measuresAhead(index_); }
  /// Readable once the run is stopped (see Schedule::stopDescriptor).
  int stopDescriptor() const { return schedule_.stopDescriptor(); }
  /// The bound in bytes: no single entry may be larger.
  std::uint64_t bound() const;

  /// The limits a reading of this bundle keeps.
  ReadLimits limits() const;

  /// The per-thread buffer.
  ByteBuffer& buffer() { return buffer_; }
  /// The run's settings.
  const RunSettings& settings() const { return settings_; }

  /// The result for the placer; the stage files pass to it.
  BundleResult take();
  /// The result of a reading ended at the packet bound (Sliced): its packets so far, to be
  /// placed, and a line that says the rest wait.
  BundleResult sliced();
  /// The result of a refused reading: the lines so far and the reason; stage files removed.
  BundleResult refused(const std::string& reason);
  /// Gives the reading up: stage files removed, bytes released.
  void giveUp();

 private:
  void discard();
  void sayMoreDropped(std::vector<std::string>& lines) const;
  // Charges a packet and its first block, before its file is made; false for a packet of
  // those counted by earlier passes, which is not placed.
  bool chargePacket();
  // Reserves `n` bytes and `packets` packets; false when the reading is measured (nothing
  // to write). Throws as the grant says.
  bool reserve(std::uint64_t n, std::size_t packets);
  // Notes a reservation granted or measured.
  void note(std::uint64_t n, std::size_t packets);
  // From here on the reading is measured: its stage files go, and their room.
  void startMeasuring();
  void removeStages();  // closes and removes the stage files
  std::uint64_t blocksFor(std::uint64_t bytes) const;  // bytes rounded up to whole blocks, one at least

  Schedule& schedule_;
  std::size_t index_;
  const RunSettings& settings_;
  ByteBuffer& buffer_;
  BundleResult result_;
  std::string bundle_;
  int fd_ = -1;
  std::size_t entries_ = 0;
  std::size_t dropped_ = 0;
  std::optional<std::string> written_;  // the own name of the packet its reader writes
  std::uint64_t writtenBytes_ = 0;  // the room it asked for
  std::uint64_t writtenCharged_ = 0;  // the room charged for it, in whole blocks
  bool writtenPacket_ = false;        // its packet is charged (not only measured)
  std::size_t skip_ = 0;      // packets counted by earlier passes
  std::size_t packets_ = 0;   // packets begun
  bool skipping_ = false;     // the current packet is one of those counted before
  std::uint64_t packetBytes_ = 0, packetCharged_ = 0;  // the current packet's bytes, and its charge
  bool noSpace_ = false;      // a full disk met while others held room
  bool mayMeasure_ = false, measuring_ = false;
  std::uint64_t measurePast_ = 0;
  // What the bundle would hold read on its own, and the most it would have held: the
  // same as result_.held and its peak until it is measured.
  std::uint64_t would_ = 0, peak_ = 0;
  std::size_t wouldPackets_ = 0, peakPackets_ = 0;
};

/// The most `dropped` lines one bundle writes.
inline constexpr std::size_t kDroppedLines = 20;

/// Turns `r` into a refusal of `bundle` (its stage files removed, its line said) when a file
/// that a reader process handed over is no longer the size and file it was then: the reader
/// held on to it and wrote past what was charged.
void refuseChangedHandOvers(BundleResult& r, const std::string& bundle);

/// What the system's `error` says, descriptor exhaustion named as such (the run's or the
/// system's), never as the fault of the program or file it was for.
std::string errorWords(int error);

/// The line for standard error about `bundle`: "pelna-unpack: BUNDLE: TEXT\n".
std::string lineAbout(const std::string& bundle, std::string_view text);

}  // namespace pelna::unpack
