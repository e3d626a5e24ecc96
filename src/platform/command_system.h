#pragma once
// What the command interpreter (pelna-command) asks of the system: its DOS names, the
// entries of a directory for DIR, its standard input, output and error, and the programs it
// runs. The real one is in platform/command_system_posix.h, an in-memory one in src/testing.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelna {

/// One entry of a directory as a listing looks at it.
struct ListedEntry {
  std::string_view name;        ///< its name in the directory, valid during the call it is handed to
  bool statedFileOrDirectory;   ///< the directory itself says it is a regular file or a directory
  bool lookedAt;                ///< what it is (for a link, what it points at) could be looked at
  bool directory;               ///< it is a directory (when looked at)
  std::uint64_t size;           ///< its length in bytes (when looked at)
  std::time_t modified;         ///< its modification time (when looked at)
};

/// Takes the entries of a directory as listEntries hands them out, from several workers at once.
class EntryTaker {
 public:
  virtual ~EntryTaker() = default;
  /// True when the entry of this name is to be looked at; called from any worker.
  virtual bool wanted(std::string_view name) const = 0;
  /// An entry that `wanted` chose, looked at, from worker `worker` (each worker its own calls).
  virtual void take(std::size_t worker, const ListedEntry& entry) = 0;
  /// Worker `worker` has handed its last entry; called once for each worker that took any.
  virtual void finished(std::size_t worker) = 0;
};

/// From how many entries on a directory's listing takes more than one worker.
inline constexpr std::size_t kEntriesForWorkers = 4096;
/// The most workers a listing takes.
inline constexpr std::size_t kMaxListingWorkers = 8;

/// The services of the command interpreter. Names marked DOS use / or \ and are looked up
/// ignoring the case of a-z; the others are the paths those lookups return.
class CommandSystem {
 public:
  virtual ~CommandSystem() = default;

  /// The path of the entry answering to the DOS name, or nothing; fails with 76 when a
  /// directory on the way is missing.
  virtual std::optional<std::string> findEntry(const std::string& name) = 0;
  /// The path under which the DOS name is created: the existing entry's, else its last part
  /// in lower case in its directory; fails with 76.
  virtual std::string pathForCreating(const std::string& name) = 0;
  /// The paths of the files (not directories) that the DOS 8.3 wildcard matches, by their
  /// upper-case 8.3 names; fails with 76.
  virtual std::vector<std::string> findMatches(const std::string& pattern) = 0;
  /// True when `path` is a directory (a link, what it points at).
  virtual bool isDirectory(const std::string& path) = 0;
  /// The current directory's absolute path, or "" when it cannot be told.
  virtual std::string currentDirectory() = 0;
  /// The bytes an ordinary user may still write on the file system of `path`; 0 when unknown.
  virtual std::uint64_t freeBytes(const std::string& path) = 0;
  /// Removes the file `path`, a regular file or a link, never a device, a FIFO or a socket
  /// (a redirection into /dev/full that failed must not take the device away); false when
  /// that was refused.
  virtual bool removeFile(const std::string& path) = 0;
  /// Reads the directory `path` once and hands each entry but "." and ".." that the taker
  /// wants, looked at once, to the taker: from one worker, or once the directory shows
  /// kEntriesForWorkers entries from up to `maxWorkers` (0: up to kMaxListingWorkers, at most
  /// one a core; never more than kMaxListingWorkers). A read that fails midway ends the
  /// listing as the directory's end does; fails with 76 when it cannot be read at all.
  virtual void listEntries(const std::string& path, EntryTaker& taker, std::size_t maxWorkers) = 0;

  /// Reads standard input from `path` from now on (the programs run inherit it); "" for
  /// the empty device NUL. False when it cannot be opened.
  virtual bool redirectInput(const std::string& path) = 0;
  /// Writes standard output to `path` (created, and emptied unless `append`) from now on;
  /// "" for NUL, which takes everything. False when it cannot be opened.
  virtual bool redirectOutput(const std::string& path, bool append) = 0;
  /// The length of what standard output goes to, when that is a file; 0 otherwise.
  virtual std::uint64_t outputLength() = 0;
  /// Cuts the file standard output goes to back to `length` bytes.
  virtual void cutOutput(std::uint64_t length) = 0;
  /// Writes to standard output (held back until flushOutput or a program runs); 0, or the
  /// system's error number when the bytes could not be written.
  virtual int writeOutput(std::string_view bytes) = 0;
  /// Sends what standard output holds back; 0, or the error number of a write that failed
  /// since the start (EIO when the system gave none).
  virtual int flushOutput() = 0;
  /// Writes to standard error at once.
  virtual void writeError(std::string_view bytes) = 0;
  /// The system's words for an error number.
  virtual std::string errorText(int error) = 0;

  /// Runs the program `args` (args[0] looked up on PATH when it holds no slash, never a
  /// shell) with standard input and output as they are now, and waits for it; its exit
  /// status, or nothing when it cannot be started. The mail directory's run lock handed
  /// down to this process goes on to it when args[0] may take it (mayTakeHandedLock of
  /// platform/lock_handoff.h); either way this process lets go of the lock once it has
  /// tried to start it.
  virtual std::optional<int> runProgram(const std::vector<std::string>& args) = 0;
};

}  // namespace pelna
