#include "command/interpreter.h"

#include <cstdio>

#include "command/dir_listing.h"
#include "dos/dos_name.h"
#include "dos/failure.h"
#include "dos/text.h"
#include "dos/text_functions.h"
#include "dos/version.h"
#include "maildir/listing.h"

namespace pelna::command {

namespace {

std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool isNulDevice(const std::string& name) {
  const std::string f = upperCase(name);
  return f == "NUL" || f == "NUL:";
}

std::string dosDate(std::time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  char buf[32];
  const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d  %2d:%02d%c", tm.tm_mon + 1, tm.tm_mday,
                tm.tm_year % 100, hour12, tm.tm_min, tm.tm_hour < 12 ? 'a' : 'p');
  return buf;
}

// A DIR pattern taken apart: the directory part (with its separator) and the 8.3 pattern.
struct DirPattern {
  std::string prefix;
  std::string last;
};

// One line on standard output or standard error, ended as DOS ends it.
void sayOut(CommandSystem& system, const std::string& text) { system.writeOutput(text + "\r\n"); }
void sayError(CommandSystem& system, const std::string& text) { system.writeError(text + "\r\n"); }

// What DIR lists for its argument: *.* by default, a directory's contents for a
// directory's name, and NAME.* for a name without an extension, as MS-DOS does.
DirPattern resolveDirPattern(CommandSystem& system, const std::string& argument) {
  const std::string pattern = argument.empty() ? "*.*" : argument;
  DirPattern p{"", splitPath(pattern).back()};
  p.prefix = pattern.substr(0, pattern.size() - p.last.size());
  if (p.last.empty()) {
    p.last = "*.*";
    return p;
  }
  if (hasWildcard(p.last)) return p;
  std::optional<std::string> entry;
  try {
    entry = system.findEntry(pattern);
  } catch (const Failure&) {
    // A directory on the way is missing: the listing says so below.
  }
  if (entry && system.isDirectory(*entry)) {
    p.prefix = pattern + "/";
    p.last = "*.*";
  } else if (p.last.find('.') == std::string::npos) {
    p.last += ".*";
  }
  return p;
}

// The directory line's path: absolute, without a trailing separator.
std::string shownDirectory(CommandSystem& system, const std::string& where) {
  std::string shown = where;
  if (!shown.empty() && shown[0] != '/') {
    const std::string cwd = system.currentDirectory();
    if (!cwd.empty()) shown = where == "." ? cwd : cwd + "/" + where;
  }
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  return shown;
}

// The entry lines of a listing, then the two totals lines.
void writeEntries(CommandSystem& system, const ListedEntries& listed, const std::string& where) {
  system.writeOutput(listed.lines);
  char line[128];
  std::snprintf(line, sizeof line, "%9llu file(s) %14s bytes", listed.files, withSeparators(listed.bytes).c_str());
  sayOut(system, line);
  const unsigned long long freeBytes = system.freeBytes(where);
  std::snprintf(line, sizeof line, "%*s%14s bytes free", 18, "", withSeparators(freeBytes).c_str());
  sayOut(system, line);
}

int runDir(CommandSystem& system, const std::string& argument) {
  const DirPattern pattern = resolveDirPattern(system, argument);
  std::string where = pattern.prefix.empty() ? "." : pattern.prefix;
  ListedEntries listed;
  bool pathMissing = false;
  try {
    const std::string directory = system.findEntry(where).value_or(where);
    listed = listDirectory(system, directory, pattern.last);
    where = directory;
  } catch (const Failure&) {
    pathMissing = true;
  }
  sayOut(system, " Volume in drive C has no label");
  sayOut(system, " Directory of " + shownDirectory(system, where));
  sayOut(system, "");
  if (pathMissing) {
    sayOut(system, "Path not found");
    return 1;
  }
  if (listed.matched == 0) {
    sayOut(system, "File not found");
    return 1;
  }
  writeEntries(system, listed, where);
  return 0;
}

int runDel(CommandSystem& system, const std::string& argument) {
  if (argument.empty()) raiseFailure(kIllegalFunctionCall, "Required parameter missing");
  std::vector<std::string> found;
  try {
    found = system.findMatches(argument);
  } catch (const Failure&) {
    sayOut(system, "Path not found");
    return 1;
  }
  if (found.empty()) {
    sayOut(system, "File not found");
    return 1;
  }
  int status = 0;
  for (const std::string& path : found) {
    if (!system.removeFile(path)) {
      sayError(system, "Access denied - " + path);
      status = 1;
    }
  }
  return status;
}

int runProgram(CommandSystem& system, const std::vector<std::string>& words) {
  std::string program = words[0];
  if (program.find_first_of("/\\") != std::string::npos) {
    try {
      if (const auto found = system.findEntry(program)) program = *found;
      if (program.find('/') == std::string::npos) program = "./" + program;
    } catch (const Failure&) {
    }
  }
  std::vector<std::string> args = words;
  args[0] = program;
  // The mail directory's lock that pelna handed down goes on by the rule of
  // platform/lock_handoff.h, to pelna's own unpacker alone.
  const std::optional<int> status = system.runProgram(args);
  if (!status) raiseFailure(kFileNotFound, "Bad command or file name");
  return *status;
}

// Points standard input or output at a redirection file; fails, saying so, when it cannot
// be opened. Returns the path opened, or "" for NUL.
std::string redirect(CommandSystem& system, const std::string& name, bool input, bool append) {
  if (isNulDevice(name)) {
    if (!(input ? system.redirectInput("") : system.redirectOutput("", false))) {
      raiseFailure(input ? kFileNotFound : kPathFileAccessError,
                   (input ? "File not found - " : "File creation error - ") + name);
    }
    return "";
  }
  std::string path;
  if (input) {
    std::optional<std::string> found;
    try {
      found = system.findEntry(name);
    } catch (const Failure&) {
      raiseFailure(kPathNotFound, "Path not found - " + name);
    }
    if (!found) raiseFailure(kFileNotFound, "File not found - " + name);
    path = *found;
    if (!system.redirectInput(path)) raiseFailure(kFileNotFound, "File not found - " + name);
    return path;
  }
  try {
    path = system.pathForCreating(name);
  } catch (const Failure&) {
    raiseFailure(kPathFileAccessError, "File creation error - " + name);
  }
  if (!system.redirectOutput(path, append)) raiseFailure(kPathFileAccessError, "File creation error - " + name);
  return path;
}

// Output that could not be written whole is taken back: a new file is removed, one appended
// to is cut back to its length before, so that no one reads a part of it as the whole.
void takeBackOutput(CommandSystem& system, const std::string& path, bool append, std::uint64_t lengthBefore,
                    const std::string& name, int err) {
  if (append) {
    system.cutOutput(lengthBefore);
  } else {
    system.removeFile(path);
  }
  sayError(system, "Write error - " + name + ": " + system.errorText(err));
}

// The command of a line whose redirections are in place; a failure that ends it is said on
// standard error and gives the status 1.
int runVerb(CommandSystem& system, const std::string& command) {
  const std::vector<std::string> words = splitWords(command);
  const std::string verb = upperCase(words.empty() ? "" : words[0]);
  // DIR and DEL take the whole rest of the line as their pattern, so that a directory
  // whose name holds blanks is listed (and cleared) as the one the report goes into.
  std::string argument;
  const auto verbEnd = command.find(' ');
  if (verbEnd != std::string::npos) argument = trim(command.substr(verbEnd + 1));
  if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"') {
    argument = argument.substr(1, argument.size() - 2);
  }
  try {
    if (verb == "DIR") return runDir(system, argument);
    if (verb == "DEL" || verb == "ERASE") return runDel(system, argument);
    if (!words.empty()) return runProgram(system, words);
  } catch (const Failure& failure) {
    sayError(system, failure.where);
    return 1;
  }
  return 0;
}

}  // namespace

CommandLine parseRedirections(const std::string& line) {
  CommandLine out;
  std::string rest;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    if (quoted || (c != '>' && c != '<')) {
      rest.push_back(c);
      ++i;
      continue;
    }
    bool append = false;
    ++i;
    if (c == '>' && i < line.size() && line[i] == '>') {
      append = true;
      ++i;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    std::string name;
    bool inQuotes = false;
    while (i < line.size()) {
      const char d = line[i];
      if (d == '"') {
        inQuotes = !inQuotes;
        ++i;
        continue;
      }
      if (!inQuotes && (d == ' ' || d == '>' || d == '<')) break;
      name.push_back(d);
      ++i;
    }
    if (c == '<') {
      out.input = name;
    } else {
      out.output = name;
      out.append = append;
    }
    rest.push_back(' ');
  }
  out.command = trim(rest);
  return out;
}

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::string dirEntryLine(const DirEntry& entry) {
  const ShortName s = shortName(entry.name);
  char line[128];
  std::snprintf(line, sizeof line, entry.directory ? "%s %-13s %s" : "%s %13s %s",
                maildir::listedNameColumns(s.base, s.extension).c_str(),
                entry.directory ? "<DIR>" : withSeparators(entry.size).c_str(),
                dosDate(entry.modified).c_str());
  return line;
}

int interpret(const std::string& line, CommandSystem& system) {
  const CommandLine parsed = parseRedirections(line);
  std::string outputPath;
  try {
    if (!parsed.input.empty()) redirect(system, parsed.input, true, false);
    if (!parsed.output.empty()) outputPath = redirect(system, parsed.output, false, parsed.append);
  } catch (const Failure& failure) {
    sayError(system, failure.where);
    return 1;
  }
  const std::uint64_t lengthBefore = system.outputLength();
  const int status = parsed.command.empty() ? 0 : runVerb(system, parsed.command);
  const int outputError = system.flushOutput();
  if (outputError != 0 && !outputPath.empty()) {
    takeBackOutput(system, outputPath, parsed.append, lengthBefore, parsed.output, outputError);
    return status != 0 ? status : 1;
  }
  return status;
}

int runCommand(const std::vector<std::string>& args, CommandSystem& system) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    system.writeOutput(
        "usage: pelna-command /C LINE\n"
        "\n"
        "Runs LINE the way COMMAND.COM /C does, for pelna: DIR and DEL (ERASE) of 8.3\n"
        "names, the redirections >, >> and < (NUL is /dev/null); any other line runs a\n"
        "program with its arguments exactly as written, with no shell and no wildcards.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "  -V, --version  show the version and exit\n"
        "\n"
        "See pelna-command(1).\n");
    system.flushOutput();
    return 0;
  }
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    system.writeOutput("pelna-command " + std::string(kVersion) + "\n");
    system.flushOutput();
    return 0;
  }
  if (args.empty() || (args[0] != "/C" && args[0] != "/c")) {
    system.writeError("usage: pelna-command /C LINE\n");
    return 2;
  }
  std::string line;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i > 1) line += ' ';
    line += args[i];
  }
  return interpret(line, system);
}

}  // namespace pelna::command
