// pelna-unpack-reader: the reader process of pelna-unpack, started by it alone.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "unpack/reader_channel.h"
#include "unpack/reader_loop.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], pelna::unpack::kReaderArgument) != 0) {
    std::fprintf(stderr, "pelna-unpack-reader: reads bundles for pelna-unpack, which starts it; not a command\n");
    return 2;
  }
  return pelna::unpack::readerProcessMain(std::vector<std::string>(argv + 2, argv + argc));
}
