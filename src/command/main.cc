// pelna-command: runs "pelna-command /C LINE" the way COMMAND.COM /C would.

#include "command/interpreter.h"
#include "platform/command_system_posix.h"

int main(int argc, char** argv) {
  pelna::PosixCommandSystem system;
  return pelna::command::runCommand({argv + (argc > 0 ? 1 : 0), argv + argc}, system);
}
