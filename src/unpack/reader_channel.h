#pragma once
// The channel between the unpacker and a reader process: a request per bundle (its kind,
// the format, the bound in bytes and in MiB, the entry cap, whether the reader may write
// packets into unnamed files itself; the bundle's descriptor rides along), answered by
// frames, ended by Frame::finished, Frame::refused or Frame::writeFailed. Their bytes are
// reader_protocol.h's.
//
// A packet comes back in one of two ways. Streamed: Frame::packet (its entry),
// Frame::bytes, Frame::packetEnd. Written by the reader into an unnamed file in the current
// directory: Frame::ownPacket (its entry), then Frame::credit frames, each asking for room
// for up to kCreditStep more bytes, which the unpacker charges to the run's bound and
// grants on the credit socket (a Room: the bytes granted), then Frame::ownPacketEnd,
// whose descriptor is the file. A reader writes only bytes granted, so the bound holds on
// the disk as it does on the socket; the unpacker hands back what was granted and not
// written once it has the file. A reader asks once more room is due, for what the entry
// declares is left, and waits for every answer before it ends the packet or the bundle. A
// grant with measureOnly set tells the reader that the bundle is measured from here on: it
// writes no more of it, and only asks, as before, for what it would write, so that the
// unpacker counts it.

#include <cstdint>

#include "unpack/reader_protocol.h"

namespace pelna::unpack {

/// The first argument of a reader process's program.
inline constexpr const char* kReaderArgument = "--reader-process";

/// A packet that declares this many bytes is written into the reader's own file.
inline constexpr std::uint64_t kOwnFileFrom = 512ULL << 10;
/// The reader's end of the credit socket.
inline constexpr int kCreditDescriptor = 3;

/// The most PELNA_UNPACK_MEMORY_MB, and so a reader's memory in MiB, may be.
inline constexpr std::uint64_t kReaderMiBBound = 1ULL << 30;
/// The most PELNA_UNPACK_CPU_SECONDS, and so a reader's CPU seconds for a bundle, may be.
inline constexpr std::uint64_t kReaderCpuBound = 86400;

}  // namespace pelna::unpack
