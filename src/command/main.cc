// pelna-command: runs "pelna-command /C LINE" the way COMMAND.COM /C would.

#include <cstdio>
#include <cstring>
#include <string>

#include "command/interpreter.h"
#include "dos/version.h"

// Help and version are recognised only as the sole argument; otherwise the first argument must be
// /C or /c, or the usage goes to stderr with status 2. A bare /C is accepted and runs an empty
// line.
int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs("usage: pelna-command /C LINE\n"
               "\n"
               "Runs LINE the way COMMAND.COM /C does, for pelna: DIR and DEL (ERASE) of 8.3\n"
               "names, the redirections >, >> and < (NUL is /dev/null); any other line runs a\n"
               "program with its arguments exactly as written, with no shell and no wildcards.\n"
               "\n"
               "  -h, --help     show this help and exit\n"
               "  -V, --version  show the version and exit\n"
               "\n"
               "See pelna-command(1).\n",
               stdout);
    return 0;
  }
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    // The text is printed by its length, so it needs no terminating zero; the precision argument
    // has to be an int.
    std::printf("pelna-command %.*s\n", static_cast<int>(pelna::kVersion.size()), pelna::kVersion.data());
    return 0;
  }
  if (argc < 2 || (std::strcmp(argv[1], "/C") != 0 && std::strcmp(argv[1], "/c") != 0)) {
    std::fputs("usage: pelna-command /C LINE\n", stderr);
    return 2;
  }
  std::string line;
  // Arguments are joined with single blanks. Quotes already removed by the calling shell are not
  // put back, so a line that needs them must arrive as one argument.
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
  }
  return pelna::command::interpret(line);
}
