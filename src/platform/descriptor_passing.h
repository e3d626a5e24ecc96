#pragma once
// Descriptors handed from one process to another over a Unix socket (SCM_RIGHTS): the one
// place that sends or receives them.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace pelna {

/// The most descriptors one send carries, and one receive takes.
inline constexpr std::size_t kMostPassedDescriptors = 8;

/// Sends `bytes` on `socket` in one write (never SIGPIPE), through interruptions, with
/// `descriptors` (at most kMostPassedDescriptors) riding along; false when the bytes did
/// not all go.
bool sendWithDescriptors(int socket, std::string_view bytes, std::span<const int> descriptors);

/// What one receive brought besides its bytes.
struct Receipt {
  long long bytes = 0;  ///< received; 0 at the socket's end; -1 with errno set
  bool descriptorsCut = false;  ///< some that came were lost: more than `most`, or this process could take no more
};

/// Receives up to `n` bytes of `socket` into `into` in one read, through interruptions;
/// the descriptors that came with them (close-on-exec), at most `most` (1 to
/// kMostPassedDescriptors), are appended to `descriptors` and are the caller's to close.
Receipt receiveWithDescriptors(int socket, char* into, std::size_t n, std::size_t most, std::vector<int>& descriptors);

}  // namespace pelna
