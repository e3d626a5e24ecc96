// pelna-command: runs "pelna-command /C LINE" the way COMMAND.COM /C would.

#include <cstdio>
#include <cstring>
#include <string>

#include "command/interpreter.h"

int main(int argc, char** argv) {
  if (argc < 2 || (std::strcmp(argv[1], "/C") != 0 && std::strcmp(argv[1], "/c") != 0)) {
    std::fputs("usage: pelna-command /C LINE\n", stderr);
    return 2;
  }
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
  }
  return pelna::command::interpret(line);
}
