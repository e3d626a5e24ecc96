#include "command/interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/dir_listing.h"
#include "dos/dos_name.h"
#include "dos/failure.h"
#include "dos/text.h"
#include "dos/text_functions.h"
#include "maildir/listing.h"
#include "platform/lock_handoff.h"
#include "platform/platform_posix.h"
#include "platform/process.h"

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

// The errno of the first write to standard output that failed, or 0.
int outputError = 0;

void say(FILE* to, const std::string& text) {
  if ((std::fputs(text.c_str(), to) == EOF || std::fputs("\r\n", to) == EOF) && to == stdout && outputError == 0) {
    outputError = errno != 0 ? errno : EIO;
  }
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

// What DIR lists for its argument: *.* by default, a directory's contents for a
// directory's name, and NAME.* for a name without an extension, as MS-DOS does.
DirPattern resolveDirPattern(const std::string& argument) {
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
    entry = findEntry(pattern);
  } catch (const Failure&) {
    // A directory on the way is missing: the listing says so below.
  }
  struct stat st;
  if (entry && ::stat(entry->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    p.prefix = pattern + "/";
    p.last = "*.*";
  } else if (p.last.find('.') == std::string::npos) {
    p.last += ".*";
  }
  return p;
}

// The directory line's path: absolute, without a trailing separator.
std::string shownDirectory(const std::string& where) {
  char cwd[4096];
  std::string shown = where;
  if (!shown.empty() && shown[0] != '/' && ::getcwd(cwd, sizeof cwd) != nullptr) {
    shown = where == "." ? cwd : std::string(cwd) + "/" + where;
  }
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  return shown;
}

// The entry lines of a listing, then the two totals lines.
void writeEntries(const ListedEntries& listed, const std::string& where) {
  errno = 0;
  if (std::fwrite(listed.lines.data(), 1, listed.lines.size(), stdout) != listed.lines.size() && outputError == 0) {
    outputError = errno != 0 ? errno : EIO;
  }
  char line[128];
  std::snprintf(line, sizeof line, "%9llu file(s) %14s bytes", listed.files, withSeparators(listed.bytes).c_str());
  say(stdout, line);
  struct statvfs vfs;
  unsigned long long freeBytes = 0;
  if (::statvfs(where.c_str(), &vfs) == 0) {
    freeBytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  }
  std::snprintf(line, sizeof line, "%*s%14s bytes free", 18, "", withSeparators(freeBytes).c_str());
  say(stdout, line);
}

int runDir(const std::string& argument) {
  const DirPattern pattern = resolveDirPattern(argument);
  std::string where = pattern.prefix.empty() ? "." : pattern.prefix;
  ListedEntries listed;
  bool pathMissing = false;
  try {
    const std::string directory = findEntry(where).value_or(where);
    listed = listDirectory(directory, pattern.last);
    where = directory;
  } catch (const Failure&) {
    pathMissing = true;
  }
  say(stdout, " Volume in drive C has no label");
  say(stdout, " Directory of " + shownDirectory(where));
  say(stdout, "");
  if (pathMissing) {
    say(stdout, "Path not found");
    return 1;
  }
  if (listed.matched == 0) {
    say(stdout, "File not found");
    return 1;
  }
  writeEntries(listed, where);
  return 0;
}

int runDel(const std::string& argument) {
  if (argument.empty()) {
    say(stderr, "Required parameter missing");
    return 1;
  }
  std::vector<std::string> found;
  try {
    found = findMatches(argument);
  } catch (const Failure&) {
    say(stdout, "Path not found");
    return 1;
  }
  if (found.empty()) {
    say(stdout, "File not found");
    return 1;
  }
  int status = 0;
  for (const std::string& path : found) {
    if (::unlink(path.c_str()) != 0) {
      say(stderr, "Access denied - " + path);
      status = 1;
    }
  }
  return status;
}

int runProgram(const std::vector<std::string>& words) {
  std::string program = words[0];
  if (program.find_first_of("/\\") != std::string::npos) {
    try {
      if (const auto found = findEntry(program)) program = *found;
      if (program.find('/') == std::string::npos) program = "./" + program;
    } catch (const Failure&) {
    }
  }
  std::vector<std::string> args = words;
  args[0] = program;
  std::fflush(stdout);
  // The mail directory's lock that pelna handed down goes on by the rule of
  // platform/lock_handoff.h. The interpreter lets go of it before it waits, so that when pelna
  // is killed the lock goes with pelna, not with an interpreter that has yet to notice.
  ProcessSetup setup;
  const int handedLock = handOnLock(std::getenv(kRunLockVariable), program, setup);
  int err = 0;
  const int pid = startProcess(args, setup, err);
  if (handedLock >= 0) ::close(handedLock);
  if (pid < 0) {
    say(stderr, "Bad command or file name");
    return 1;
  }
  return waitForProcess(pid);
}

// Points standard input or output at a redirection file; false when it cannot be opened.
// `opened` receives the Linux path, or "" for NUL.
bool redirect(const std::string& name, int fd, bool append, std::string& opened) {
  std::string path;
  int flags;
  if (isNulDevice(name)) {
    path = "/dev/null";
    flags = fd == 0 ? O_RDONLY : O_WRONLY;
  } else if (fd == 0) {
    try {
      const auto found = findEntry(name);
      if (!found) {
        say(stderr, "File not found - " + name);
        return false;
      }
      path = *found;
    } catch (const Failure&) {
      say(stderr, "Path not found - " + name);
      return false;
    }
    flags = O_RDONLY;
  } else {
    try {
      path = pathForCreating(name);
    } catch (const Failure&) {
      say(stderr, "File creation error - " + name);
      return false;
    }
    flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
  }
  const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    say(stderr, (fd == 0 ? "File not found - " : "File creation error - ") + name);
    return false;
  }
  std::fflush(fd == 0 ? stdin : stdout);
  ::dup2(descriptor, fd);
  ::close(descriptor);
  opened = isNulDevice(name) ? "" : path;
  return true;
}

// Output that could not be written whole is taken back: a new file is removed, one appended
// to is cut back to its length before, so that no one reads a part of it as the whole.
void takeBackOutput(const std::string& path, bool append, off_t lengthBefore, const std::string& name, int err) {
  if (append) {
    if (::ftruncate(STDOUT_FILENO, lengthBefore) != 0) {
      // Nothing more to do: the message below still tells.
    }
  } else {
    ::unlink(path.c_str());
  }
  say(stderr, "Write error - " + name + ": " + std::strerror(err));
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

int interpret(const std::string& line) {
  const CommandLine parsed = parseRedirections(line);
  std::string inputPath, outputPath;
  if (!parsed.input.empty() && !redirect(parsed.input, 0, false, inputPath)) return 1;
  if (!parsed.output.empty() && !redirect(parsed.output, 1, parsed.append, outputPath)) return 1;
  struct stat before;
  const off_t lengthBefore = ::fstat(STDOUT_FILENO, &before) == 0 ? before.st_size : 0;
  int status = 0;
  if (!parsed.command.empty()) {
    const std::vector<std::string> words = splitWords(parsed.command);
    const std::string verb = upperCase(words.empty() ? "" : words[0]);
    // DIR and DEL take the whole rest of the line as their pattern, so that a directory
    // whose name holds blanks is listed (and cleared) as the one the report goes into.
    std::string argument;
    const auto verbEnd = parsed.command.find(' ');
    if (verbEnd != std::string::npos) argument = trim(parsed.command.substr(verbEnd + 1));
    if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"') {
      argument = argument.substr(1, argument.size() - 2);
    }
    if (verb == "DIR") {
      status = runDir(argument);
    } else if (verb == "DEL" || verb == "ERASE") {
      status = runDel(argument);
    } else if (!words.empty()) {
      status = runProgram(words);
    }
  }
  if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno != 0 ? errno : EIO;
  if ((outputError != 0 || std::ferror(stdout)) && !outputPath.empty()) {
    takeBackOutput(outputPath, parsed.append, lengthBefore, parsed.output, outputError != 0 ? outputError : EIO);
    return status != 0 ? status : 1;
  }
  return status;
}

}  // namespace pelna::command
