// pelna-unpack: pelna's unpack command, `pelna-unpack /var/spool/ftn/inbound/*.*`.

#include <string>
#include <vector>

#include "unpack/unpacker.h"

int main(int argc, char** argv) {
  return pelna::unpack::runUnpacker(std::vector<std::string>(argv + 1, argv + argc));
}
