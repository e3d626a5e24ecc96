#pragma once
// pelna-command: a small stand-in for the MS-DOS command interpreter, "COMMAND /C line".

#include <ctime>
#include <string>
#include <vector>

#include "dos/number_text.h"
#include "platform/command_system.h"

namespace pelna::command {

/// A command line with its redirections taken out.
struct CommandLine {
  std::string command;  ///< what is left once the redirections are removed, trimmed
  std::string input;    ///< <FILE, or empty
  std::string output;   ///< >FILE or >>FILE, or empty
  bool append = false;  ///< true for >>
};

/// Takes the redirections (>FILE, >>FILE, <FILE, anywhere in the line) out of a line.
CommandLine parseRedirections(const std::string& line);

/// The words of a command tail: split at blanks, double quotes group a word.
std::vector<std::string> splitWords(const std::string& text);


/// One directory entry as DIR lists it.
struct DirEntry {
  std::string name;  ///< the Linux name (it has an 8.3 form)
  bool directory = false;
  unsigned long long size = 0;
  std::time_t modified = 0;
};
/// The DIR line of an entry: name and extension in columns 1 to 12, then size, date, time.
std::string dirEntryLine(const DirEntry& entry);

/// Runs the line as the interpreter does, on `system`; returns the command's exit status.
/// A redirection that cannot be opened, a program that cannot be started and the like are
/// said on standard error and give the status 1.
int interpret(const std::string& line, CommandSystem& system);

/// pelna-command with the arguments after its name: "/C LINE" runs LINE, --help and
/// --version say what they say; its exit status (2 for arguments it does not know).
int runCommand(const std::vector<std::string>& args, CommandSystem& system);

}  // namespace pelna::command
