#pragma once
// The unpacker's side of its reader processes: their sockets, their start with the
// descriptors they get, the wait on their channels, their CPU time, killing and reaping
// them. The one place where the unpacker makes these calls for its readers.

#include <string>
#include <string_view>
#include <vector>

namespace pelna {

/// The sockets between the unpacker and one reader: a stream channel and a credit socket
/// (datagrams), each a pair of close-on-exec descriptors, ours and the reader's.
struct ReaderSockets {
  int channel = -1, credit = -1;              ///< ours
  int theirChannel = -1, theirCredit = -1;    ///< the reader's, closed once it is started
};

/// Opens both pairs, the channel with room for a few blocks in flight each way; false with
/// errno set and nothing left open when one cannot be made.
bool openReaderSockets(ReaderSockets& sockets);

/// Starts `argv` with the reader's channel as its descriptor 0 and its credit socket as
/// `creditDescriptor`, in our environment (a sanitizer's options told to return null from a
/// failed allocation, as the C library does); closes the reader's ends either way. The
/// process id, or -1 with errno set.
int startReaderProcess(const std::vector<std::string>& argv, ReaderSockets& sockets, int creditDescriptor);

/// Closes `fd` when it is one (>= 0).
void closeReaderDescriptor(int fd);

/// Sends SIGKILL to the process `pid`.
void killReaderProcess(int pid);

/// How a reader process ended.
struct ReaderEnd {
  bool signaled = false;  ///< ended by a signal
  bool cpuLimit = false;  ///< that signal was SIGXCPU: its CPU limit
  int number = 0;         ///< the signal, else the exit status
};

/// Waits for the process `pid` to end, through interruptions; how it ended.
ReaderEnd reapReaderProcess(int pid);

/// The CPU time the process `pid` has used, in clock ticks; 0 when it cannot be read.
unsigned long long readerCpuTicks(int pid);

/// Clock ticks in a second, at least 1.
unsigned long long clockTicksPerSecond();

/// The machine's memory in bytes; 0 when it cannot be told.
unsigned long long physicalMemoryBytes();

/// What a wait on a reader's channel found.
struct ChannelWait {
  bool channel = false;  ///< the channel is readable, or ended
  bool stop = false;     ///< the stop descriptor is
  int error = 0;         ///< the errno value of a wait that failed
};

/// Waits up to `milliseconds` for `channel` or `stop` to be readable (an interruption ends
/// the wait early, with nothing found).
ChannelWait waitOnChannel(int channel, int stop, int milliseconds);

/// Sends `bytes` on the datagram socket `credit` without waiting (never SIGPIPE); false
/// when they did not all go at once.
bool sendWithoutWaiting(int credit, std::string_view bytes);

/// The errno value that shows why this process can open no descriptor more (EMFILE or
/// ENFILE), tried by duplicating `fd`; 0 when it still can.
int descriptorsExhausted(int fd);

}  // namespace pelna
