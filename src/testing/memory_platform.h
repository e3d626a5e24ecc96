#pragma once
// The in-memory platform shared by the tests: files in a map, a log of commands run,
// injectable errors, a fixed clock and a console that keeps what it was shown.

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/command_system.h"
#include "platform/platform.h"

namespace pelna::testing {

/// Files in a map. Names use / or \, are looked up ignoring a-z case (the exact spelling
/// first) and are created in lower case, as on the real platform; the exact-name calls take
/// the names as stored. Safe for the scan's workers: opening for reading and reading only
/// look into the maps and sets (read mode never writes them), so several threads may do it
/// at once while nothing changes them.
class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();
  std::map<std::string, std::string> files;  ///< path as stored -> bytes
  std::set<std::string> directories;         ///< existing directories, folded ("" is current)
  std::map<std::string, int> openFailures;   ///< folded name -> failure number raised on open
  std::set<std::string> protectedFiles;      ///< folded names that cannot be removed (75)
  long long diskSpace = -1;                  ///< bytes writes may still place; -1: no limit
  std::map<std::string, std::string> notWritable;  ///< folded name -> whyNotWritable's answer
  std::set<std::string> links;  ///< symbolic links, by their names as stored: the exact-name calls never follow one
  std::map<std::string, EntryKind> specialEntries;  ///< a FIFO, a device, ... by its name as stored, for entryKind
  std::set<std::string> refusedPaths;  ///< folded paths this user may neither read nor write (the may* calls)
  std::set<std::string> programs;      ///< executables by name (found on PATH as /usr/bin/NAME) or path
  /// Called before each change the file calls make (a file created or emptied by open, a
  /// rename, a removal, a write, a sync), with the call ("create", "truncate", "append",
  /// "write", "sync", "rename", "remove") and the name it
  /// changes (for a rename, its new name); may throw to end the caller there, as a kill
  /// would, or change the files first, as another process would.
  std::function<void(const std::string& call, const std::string& name)> beforeChange;

  /// Adds a file (and its directory).
  void put(const std::string& name, const std::string& bytes);
  /// The bytes of the file answering to name; throws std::out_of_range when missing.
  std::string get(const std::string& name) const;
  /// True when a file answers to name.
  bool has(const std::string& name) const;
  /// The inode of the file stored as `key`: a new one for each file put or created there.
  std::uint64_t inodeOf(const std::string& key) const;
  /// Calls beforeChange when one is set.
  void changing(const std::string& call, const std::string& name);

  std::unique_ptr<PlatformFile> open(const std::string& name, OpenMode mode,
                                     std::string& identity) override;
  bool exists(const std::string& name) override;
  std::vector<std::string> match(const std::string& pattern) override;
  void remove(const std::string& identity) override;
  void removeName(const std::string& name) override;
  bool renameUnlessTaken(const std::string& identity, const std::string& newName) override;
  /// The facts of a file are its inode, its size and the time 0.
  std::unique_ptr<PlatformFile> createNew(const std::string& identity) override;
  std::unique_ptr<PlatformFile> openForAppending(const std::string& identity) override;
  std::unique_ptr<PlatformFile> openExisting(const std::string& identity) override;
  std::optional<FileFacts> factsOf(const std::string& identity) override;
  /// In the order of their names; directories by their folded names.
  std::vector<std::string> list(const std::string& directory) override;
  bool renameNoReplace(const std::string& from, const std::string& to) override;
  void renameOver(const std::string& from, const std::string& to) override;
  bool removeIfUnchanged(const std::string& identity, const FileFacts& facts) override;
  /// notWritable's answer for the name, else "no space left on device" when diskSpace is 0.
  std::string whyNotWritable(const std::string& name) override;
  std::optional<std::string> pathOf(const std::string& name) override;
  std::string pathForNew(const std::string& name) override;
  std::optional<EntryKind> entryKind(const std::string& path) override;
  bool mayReadDirectory(const std::string& path) override;
  bool mayWriteDirectory(const std::string& path) override;
  bool mayWriteFile(const std::string& path) override;
  std::optional<std::string> findExecutable(const std::string& word) override;
  std::unique_ptr<PlatformFile> openForReplacing(const std::string& path) override;
  std::unique_ptr<PlatformFile> openToRead(const std::string& path) override;

 private:
  std::string find(const std::string& name) const;  // stored key, or ""
  bool isDirectory(const std::string& key) const;
  bool taken(const std::string& key) const;  // a file, a link or a directory is there
  void move(const std::string& from, const std::string& to);  // ENOENT when nothing is at `from`
  std::unique_ptr<PlatformFile> make(const std::string& key);  // an empty file, new
  // A file's inode is handed out when it is first looked at, which reads do from several
  // threads at once.
  struct Lock {  // a copy of the file system gets a lock of its own
    Lock() = default;
    Lock(const Lock&) {}
    Lock& operator=(const Lock&) { return *this; }
    std::mutex mutex;
  };
  mutable Lock inodesLock_;
  mutable std::map<std::string, std::uint64_t> inodes_;
  mutable std::uint64_t lastInode_ = 0;
};

/// A console that records what it shows, with settable terminal flags.
class FakeConsole : public Console {
 public:
  std::string shown;           ///< every UTF-8 byte written
  std::string logged;          ///< every log line, each ended by a line feed
  bool terminalOut = false;
  bool terminalIn = false;
  int keysWaited = 0;
  int discards = 0;
  void write(std::string_view utf8) override { shown.append(utf8); }
  void flush() override {}
  bool outputIsTerminal() override { return terminalOut; }
  bool inputIsTerminal() override { return terminalIn; }
  void waitForKey() override { ++keysWaited; }
  void discardTypedKeys() override { ++discards; }
  void logLine(std::string_view text) override {
    logged.append(text);
    logged += '\n';
  }
};

/// A clock that always reads the same, until a test sets it.
class FixedClock : public Clock {
 public:
  ClockReading reading{1995, 3, 7, 14, 5, 9, 0};
  std::int64_t utc = 794585109;  ///< 1995-03-07 14:05:09 UTC, the reading's instant under TZ=UTC
  ClockReading now() override { return reading; }
  std::int64_t utcSeconds() override { return utc; }
};

/// Records the command lines and the lock handed down; `onRun` can act them out, `statusOf`
/// gives their exit status (0 when unset), `failWith` makes starting fail.
class FakeCommands : public CommandRunner {
 public:
  std::vector<std::string> log;
  int handedLock = -1;
  std::function<void(const std::string&)> onRun;
  std::function<int(const std::string&)> statusOf;
  int failWith = 0;
  int run(const std::string& line) override;
  void handDownLock(int descriptor) override { handedLock = descriptor; }
};

/// The command interpreter's services over a MemoryFileSystem: DOS names as it looks them up,
/// standard output and error kept in strings (or a file of it, once redirected), programs
/// recorded and not run. Directories have the size 0, and entries the time `modified` gives.
class MemoryCommandSystem : public CommandSystem {
 public:
  explicit MemoryCommandSystem(MemoryFileSystem& files) : files_(files) {}
  /// A program asked for, and whether the run lock went on to it.
  struct ProgramRun {
    std::vector<std::string> args;
    bool handedLock;
  };
  std::string out;                      ///< standard output, while it is not redirected
  std::string err;                      ///< standard error
  std::string input;                    ///< the file standard input reads, "" for none or NUL
  std::string workingDirectory = "/mail";  ///< what currentDirectory answers
  std::uint64_t spaceLeft = 1000000;    ///< what freeBytes answers
  int failWritesWith = 0;               ///< an error number every write to output fails with; 0: none
  std::set<std::string> unstartable;    ///< programs (args[0] as given) that cannot be started
  std::map<std::string, std::time_t> modified;  ///< an entry's time by its path as stored; 0 when missing
  std::vector<ProgramRun> programs;     ///< the programs run, in order
  std::function<int(const std::vector<std::string>&)> statusOf;  ///< a program's exit status; 0 when unset
  std::size_t workersAsked = 0;         ///< the maxWorkers of the last listing

  std::optional<std::string> findEntry(const std::string& name) override;
  std::string pathForCreating(const std::string& name) override;
  std::vector<std::string> findMatches(const std::string& pattern) override;
  bool isDirectory(const std::string& path) override;
  std::string currentDirectory() override { return workingDirectory; }
  std::uint64_t freeBytes(const std::string&) override { return spaceLeft; }
  bool removeFile(const std::string& path) override;
  /// In the order of the names, dealt to `maxWorkers` workers in turn (0: one).
  void listEntries(const std::string& path, EntryTaker& taker, std::size_t maxWorkers) override;
  bool redirectInput(const std::string& path) override;
  bool redirectOutput(const std::string& path, bool append) override;
  std::uint64_t outputLength() override;
  void cutOutput(std::uint64_t length) override;
  int writeOutput(std::string_view bytes) override;
  int flushOutput() override { return outputError_; }
  void writeError(std::string_view bytes) override { err.append(bytes); }
  std::string errorText(int error) override { return "error " + std::to_string(error); }
  /// Records the program, with whether the lock would go on to it (mayTakeHandedLock).
  std::optional<int> runProgram(const std::vector<std::string>& args) override;

 private:
  MemoryFileSystem& files_;
  std::string output_;  // the file standard output goes to, as stored; "" for `out`
  bool discarded_ = false;  // standard output goes to NUL
  int outputError_ = 0;
};

/// The four fakes together, ready to hand to a run.
struct FakePlatform {
  MemoryFileSystem files;
  FakeConsole console;
  FixedClock clock;
  FakeCommands commands;
  Platform platform{files, console, clock, commands};
};

}  // namespace pelna::testing
