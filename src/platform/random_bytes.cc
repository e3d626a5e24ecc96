/*
 * Fills a buffer from getrandom, continuing after short reads until it is full or the tries run
 * out.
 */
#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace pelna {

bool randomBytes(void* into, std::size_t n) {
  auto* bytes = static_cast<unsigned char*>(into);
  std::size_t got = 0;
  // Interrupted calls use up tries as well.
  for (int attempt = 0; got < n && attempt < 16; ++attempt) {
    const ssize_t read = ::getrandom(bytes + got, n - got, 0);
    if (read > 0) {
      got += static_cast<std::size_t>(read);
    } else if (read < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
  return got == n;
}

}  // namespace pelna
