#pragma once
// The files a packet is written into before it is placed. Where the file system has them,
// a stage file is an unnamed file in the current directory (O_TMPFILE), held open until it
// is linked under its packet's name: writing it takes no directory entry, so readers do
// not queue on the directory's lock behind the placer, and a run that dies leaves nothing
// behind. Elsewhere, and past the descriptors a run may hold, it is a named stage file
// `.pelna-unpack.RUN.RANDOM`, renamed into place.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace pelna::unpack {

/// A packet written into a stage file, waiting to be placed.
struct StagedPacket {
  std::string stage;  ///< the named stage file in the current directory, "" for an unnamed one
  std::string own;    ///< the name it is placed under, "" for a counter name
  int fd = -1;        ///< the unnamed stage file's descriptor, -1 for a named one
  std::int64_t handedSize = -1;  ///< a file a reader process wrote: its size when handed over (-1: ours)
  std::uint64_t handedInode = 0;  ///< ...and its inode, both checked again before it is placed
};

/// What follows when linking an unnamed stage file by its descriptor fails.
enum class LinkFallback {
  nameTaken,    ///< a file of that name is there
  throughProc,  ///< linking by descriptor is not allowed here: through /proc/self/fd from now on
  failure,      ///< the placing fails
};

/// What follows when linking an unnamed stage file by its descriptor failed with `error`.
LinkFallback afterDescriptorLink(int error);

/// Opens an unnamed stage file in the current directory for writing; -1 where there is
/// none (no O_TMPFILE there, no way to link one, or the run holds its most of them).
int openUnnamedStage();

/// Whether a reader process may write its packets into unnamed files of its own in the
/// current directory now: unnamed stage files are possible here, and the run holds few.
bool readersMayStage();

/// Takes over `fd`, an unnamed stage file a reader process wrote, as one of the run's;
/// false when the run holds its most of them (the caller names the file instead).
bool adoptUnnamedStage(int fd);

/// The device of the current directory's file system; nothing when it cannot be had.
std::optional<dev_t> stageDevice();

/// Removes a stage file that will not be placed: an unnamed one closed, a named one deleted.
void discardStage(StagedPacket& p);

/// Links the unnamed stage file under `name` in the current directory, never over a file
/// already there: false when a file of that name is there; raises the failure otherwise.
/// The file stays open until discardStage.
bool linkUnnamedStage(const StagedPacket& p, const std::string& name);

/// The unnamed stage file's own facts, from its descriptor; nothing when they cannot be had.
std::optional<FileFacts> unnamedStageFacts(const StagedPacket& p);

}  // namespace pelna::unpack
