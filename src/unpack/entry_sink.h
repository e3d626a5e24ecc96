#pragma once
// Where a reading of one bundle sends what it finds: its packets' bytes, the entries it
// drops, and the limits it reads under. The reading happens in-process or in a reader
// process, whose sink passes everything on to the unpacker.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelna::unpack {

/// Ends a reading: the bundle is not unpacked, for `reason`.
struct Refused {
  std::string reason;
};

/// What one reading may cost besides the run's bound.
struct ReadLimits {
  std::uint64_t boundBytes = 1024ULL << 20;  ///< bytes one bundle may decompress, written or not
  std::uint64_t limitMiB = 1024;             ///< the same, in MiB, for messages
  std::size_t entryCap = 10000;
};

/// An entry whose output passes this many times its compressed size is a bomb...
inline constexpr std::uint64_t kRatioCap = 200;
/// ...once its output passes this many bytes.
inline constexpr std::uint64_t kRatioFrom = 4ULL << 20;

/// The most bytes that `compressed` bytes may expand to before they are a bomb: kRatioFrom,
/// or kRatioCap times them when that is more. An entry's output in a reader, and all an
/// external tool writes of a bundle, are held to it.
inline std::uint64_t mostExpandedFrom(std::uint64_t compressed) {
  return compressed > kRatioFrom / kRatioCap ? kRatioCap * compressed : kRatioFrom;
}

/// Receives one bundle's reading.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  /// Counts one entry of the bundle; throws Refused past the entry cap.
  virtual void countEntry() = 0;
  /// Names a dropped entry with the reason.
  virtual void drop(std::string_view entry, std::string_view reason) = 0;
  /// Hears that the packet begun next declares `bytes` (a hint only: nothing relies on it).
  virtual void expectBytes(std::uint64_t bytes) { (void)bytes; }
  /// Starts a packet for the entry (its path in the bundle).
  virtual void beginPacket(std::string_view entry) = 0;
  /// Writes bytes of the current packet (throws Refused, or GivenUp in the unpacker).
  virtual void write(const char* data, std::size_t n) = 0;
  /// Ends the current packet.
  virtual void endPacket() = 0;
};

/// The reason of a bundle past the entry cap.
std::string tooManyEntries(std::size_t cap);
/// The reason of a bundle past the bound of `limitMiB`.
std::string pastTheBound(std::uint64_t limitMiB);
/// The reason of an entry that expands past the ratio cap.
std::string expandsTooMuch(std::string_view entry);
/// The reason of a bundle that the external tool `tool` expands past the ratio cap.
std::string toolExpandsTooMuch(std::string_view tool);

}  // namespace pelna::unpack
