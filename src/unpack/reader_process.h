#pragma once
// Reader processes: libarchive reads each bundle in a child process, the reader program,
// under a memory and a CPU limit, and streams what it finds back over a socket. A bundle
// that would pass a limit ends its reader, not the unpacker; a reader serves one reader
// thread for as long as it lives and is started again when one ends. The unpacker itself
// never loads libarchive: it starts sooner, and a reader that crashes takes nothing else
// with it.

#include <deque>
#include <string>
#include <vector>

#include "unpack/byte_buffer.h"
#include "unpack/extraction.h"
#include "unpack/signature.h"

namespace pelna::unpack {

/// The most memory one reader process takes.
inline constexpr unsigned long long kReaderMiB = 256;

/// Sets the readers' limits of `settings` from PELNA_UNPACK_MEMORY_MB (the whole run's
/// memory; unset or "": a quarter of the machine's, at most 4 GiB) and
/// PELNA_UNPACK_CPU_SECONDS (a reader's CPU time for one bundle, and an external tool's;
/// twice it is how long either may run or a reader stay silent; unset or "": 30): each
/// reader takes at most kReaderMiB and no more readers run than the whole run's memory
/// holds. False, with `why`, for a value that is not a number in range.
bool setReaderLimits(const char* memoryMiB, const char* cpuSeconds, RunSettings& settings, std::string& why);

/// The parent's side of one reader process.
class ReaderProcess {
 public:
  /// Readers run `program` with the limits of `settings`; started at the first bundle.
  explicit ReaderProcess(const RunSettings& settings) : settings_(settings) {}
  ~ReaderProcess() { end(); }
  ReaderProcess(const ReaderProcess&) = delete;
  ReaderProcess& operator=(const ReaderProcess&) = delete;

  /// Sends the reader its end without waiting for it, so that several readers end at
  /// once; the destructor waits for it.
  void signalEnd();

  /// Sends the reader the bundle open on `fd` as `format` under `limits`, known to the
  /// caller as `tag`, starting a reader first when none runs; its frames are read by a
  /// later receive, one for each request, in their order. False when no reader could take
  /// it (one that holds other requests is not started again: those are received first).
  bool send(int fd, Format format, const ReadLimits& limits, std::size_t tag);
  /// Reads the frames of the oldest request, which must be `tag`'s, into `x`. Throws
  /// Refused (also for a reader that passed its limits or died, which ends it and the
  /// requests it held, and for a request out of turn) or GivenUp (the run stopped, the
  /// reader killed).
  void receive(Extraction& x, std::size_t tag);
  /// Reads the bundle open on `fd` as `format` in the reader, into `x`: send, then
  /// receive. Throws as receive does, and Refused when no reader can be started.
  void read(int fd, Format format, Extraction& x, std::size_t tag);
  /// Starts the reader now, when none runs and no request waits, so that it loads while
  /// the caller prepares its first request (a reader that cannot start is tried again by
  /// send, which says why).
  void startEarly();
  /// Counts the readers ended: a request sent before the count last changed is lost.
  std::uint64_t generation() const { return generation_; }

 private:
  bool start();
  bool sendNow(const std::string& request, int fd);
  bool readChannel();
  void grant(std::uint64_t n, bool measureOnly);
  void end();
  void forget();  // the reader is gone: its channel closed and its requests lost
  std::string endedReason();

  const RunSettings& settings_;
  int pid_ = -1;
  int channel_ = -1;
  int credit_ = -1;  // the credit socket, for the room a reader asks for to write its own files
  std::deque<int> files_;  // descriptors received and not yet taken by their 'P' frame
  ByteBuffer in_;
  std::size_t have_ = 0, at_ = 0;  // bytes in in_, and where its next frame begins
  std::deque<std::size_t> queued_;  // the tags of the requests whose frames are not all read
  std::uint64_t generation_ = 0;
};

}  // namespace pelna::unpack
