// pelna-unpack: pelna's unpack command, `pelna-unpack /var/spool/ftn/inbound/*.*`.

#include <signal.h>

#include <string>
#include <vector>

#include "unpack/command_line.h"

int main(int argc, char** argv) {
  const int status = pelna::unpack::runUnpacker(std::vector<std::string>(argv + 1, argv + argc));
  if (status > 128) {
    // Stopped by a signal, with everything cleaned up: end by it, as the parent expects.
    ::signal(status - 128, SIG_DFL);
    ::raise(status - 128);
  }
  return status;
}
