/*
 * Sends each piece through stdio and flushes it at once, so none waits in the buffer.
 */
#include "platform/text_sink_posix.h"

#include <cstdio>

namespace pelna {

void StandardOutput::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void StandardError::write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace pelna
