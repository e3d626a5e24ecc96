#pragma once
// The platform underneath the system: files, console, clock and command interpreter.
// Each is abstract so it can be mocked out for tests; the real ones are in platform_posix.h.
//
// Threads: the scan's workers open packets for reading and read them at once, each thread
// its own files. So DosFileSystem::open with OpenMode::read, and readAt, length and close of
// a file opened so, must be safe when called from several threads at once on different
// files. Every other call comes from the run's own thread while no worker runs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/clock_text.h"
#include "dos/failure.h"
#include "dos/text.h"

namespace pelna {

/// How many bytes a reader of a file asks readAt for at once: the read-ahead window of the
/// file slot and of the packet reader.
inline constexpr std::size_t kReadAheadBytes = 128 * 1024;

/// What the file system tells of one entry: its kind, and what tells one file from another
/// under the same name (a file put there in its place has another inode, size or time).
struct FileFacts {
  bool regular = false;              ///< a regular file: not a directory, a link, a FIFO or a device
  std::uint64_t inode = 0;           ///< its serial number on its file system
  std::uint64_t size = 0;            ///< its length in bytes
  std::int64_t modifiedSeconds = 0;  ///< its modification time, in seconds since 1970 UTC...
  long modifiedNanoseconds = 0;      ///< ...and the nanoseconds past them
  bool operator==(const FileFacts&) const = default;
};

/// One open file of the platform, used by one thread at a time. Failures are raised with
/// their failure number.
class PlatformFile {
 public:
  virtual ~PlatformFile() = default;
  /// Reads up to n bytes from byte offset `offset`; returns how many it read (0 at the end).
  virtual std::size_t readAt(std::uint64_t offset, char* into, std::size_t n) = 0;
  /// Writes all n bytes after those written before; fails with 61 when the disk takes fewer.
  virtual void write(const char* bytes, std::size_t n) = 0;
  /// The file's length in bytes.
  virtual std::uint64_t length() = 0;
  /// What the file system tells of the open file.
  virtual FileFacts facts() = 0;
  /// Makes the bytes written so far durable: on the disk, not only in its cache.
  virtual void sync() = 0;
  /// Cuts the file back to its first `length` bytes (which takes no room); later writes go
  /// after them when it was opened for appending.
  virtual void truncate(std::uint64_t length) = 0;
  /// Closes the file; later calls do nothing.
  virtual void close() = 0;
};

/// What kind of entry a path names.
enum class EntryKind { regular, directory, fifo, device, socket, other };

/// DosFileSystem::whyNotWritable's answer for a file system without room.
inline constexpr const char* kNoSpaceLeft = "no space left on device";

/// How a file is opened.
enum class OpenMode {
  read,        ///< must exist; read only
  output,      ///< created or emptied; write only
  newOutput,   ///< created, never one already there (fails with 58); write only
};

/// The directory services by DOS name, as pelna looks files up: names use / or \ and are
/// looked up ignoring the case of a-z.
class DosFileSystem {
 public:
  virtual ~DosFileSystem() = default;
  /// Opens `name`; `identity` receives a key naming the file found or created. Opening for
  /// reading takes regular files only (75 for a FIFO or a device, never waited on). With
  /// OpenMode::read, callable from several threads at once.
  virtual std::unique_ptr<PlatformFile> open(const std::string& name, OpenMode mode,
                                             std::string& identity) = 0;
  /// True when an entry of any kind answers to `name`.
  virtual bool exists(const std::string& name) = 0;
  /// Identities of the files (never directories) that the 8.3 wildcard `pattern` matches.
  virtual std::vector<std::string> match(const std::string& pattern) = 0;
  /// Removes the entry answering to `name`, whatever its kind; fails with 75 when refused.
  virtual void removeName(const std::string& name) = 0;
  /// Renames the entry with this identity to `newName` in its own directory, unless an
  /// entry already answers to that name there (then false, nothing changed); fails with 75.
  virtual bool renameUnlessTaken(const std::string& identity, const std::string& newName) = 0;

  /// The Linux path of the existing entry answering to the DOS name `name` (exact spelling
  /// first, then a-z folded), or nothing; fails with 76 when a directory on the way is missing.
  virtual std::optional<std::string> pathOf(const std::string& name) = 0;
  /// The Linux path under which a file of the DOS name `name` is created: an existing
  /// entry's, else the name's last part in lower case in its directory; fails with 76.
  virtual std::string pathForNew(const std::string& name) = 0;

  /// What would keep a file of this name from being created and written whole here now, in
  /// a few words for the sysop ("it belongs to root", "no space left on device"); empty
  /// when nothing is seen in the way.
  virtual std::string whyNotWritable(const std::string& name) {
    static_cast<void>(name);
    return "";
  }
};

/// The directory services by exact name, as the unpacker places packets: each call takes a
/// name exactly as the file system spells it (an identity, or a name in the current
/// directory), never folds its case and never follows a link (but for the checks at its end).
/// Failures carry the system's error number where it gave one.
class ExactFileSystem {
 public:
  virtual ~ExactFileSystem() = default;
  /// Creates the file `identity` and opens it for writing; fails with 58 when an entry of
  /// any kind is there already.
  virtual std::unique_ptr<PlatformFile> createNew(const std::string& identity) = 0;
  /// Opens the file `identity` for writing at its end, created empty when missing.
  virtual std::unique_ptr<PlatformFile> openForAppending(const std::string& identity) = 0;
  /// Opens the entry `identity` for reading whatever its kind (see PlatformFile::facts),
  /// never waiting on a FIFO; nullptr when there is none.
  virtual std::unique_ptr<PlatformFile> openExisting(const std::string& identity) = 0;
  /// The facts of the entry `identity`; nothing when there is none.
  virtual std::optional<FileFacts> factsOf(const std::string& identity) = 0;
  /// The names of the entries of the directory `directory` ("." for the current one) in
  /// the directory's order, without "." and "..".
  virtual std::vector<std::string> list(const std::string& directory) = 0;
  /// Renames `from` to `to`, unless an entry of any kind is there (then false, nothing
  /// changed).
  virtual bool renameNoReplace(const std::string& from, const std::string& to) = 0;
  /// Renames `from` to `to`, replacing the file there, and makes the rename durable.
  virtual void renameOver(const std::string& from, const std::string& to) = 0;
  /// Removes the entry with this identity; fails with 75 when refused.
  virtual void remove(const std::string& identity) = 0;
  /// Removes each entry of `identities` as remove does; for each, the failure that refused
  /// it, or nothing when it went. Here one after the other; a file system whose removals
  /// take long, such as freeing the pages of files just written, may do several at once.
  virtual std::vector<std::optional<Failure>> removeEach(const std::vector<std::string>& identities) {
    std::vector<std::optional<Failure>> refused(identities.size());
    for (std::size_t i = 0; i < identities.size(); ++i) {
      try {
        remove(identities[i]);
      } catch (const Failure& failure) {
        refused[i] = failure;
      }
    }
    return refused;
  }
  /// Removes the regular file `identity` when its facts are still `facts` (looked at just
  /// before); false, nothing removed, when it is gone or is another entry now.
  virtual bool removeIfUnchanged(const std::string& identity, const FileFacts& facts) = 0;

  // The calls below serve the checks that change nothing (pelna --check) and the files a
  // user names on a command line (pelna-stats' outputs): unlike the others they take a Linux
  // path as it is spelt and follow its links, as a shell's command would.

  /// The kind of entry `path` names after its links; nothing when there is none or it
  /// cannot be looked at. A regular file is opened without waiting and looked at again (the
  /// entry may change between the two); no other kind is opened.
  virtual std::optional<EntryKind> entryKind(const std::string& path) = 0;
  /// True when this user may list the directory `path` and open its entries.
  virtual bool mayReadDirectory(const std::string& path) = 0;
  /// True when this user may create and remove entries in the directory `path`.
  virtual bool mayWriteDirectory(const std::string& path) = 0;
  /// True when this user may write the existing file `path`.
  virtual bool mayWriteFile(const std::string& path) = 0;
  /// The executable a command's first word starts: the word itself when it holds a /, else
  /// the first match in the directories of PATH; nothing when there is none.
  virtual std::optional<std::string> findExecutable(const std::string& word) = 0;
  /// Opens the file `path` for writing from its start: emptied when it is there, else
  /// created (readable by all, less the umask).
  virtual std::unique_ptr<PlatformFile> openForReplacing(const std::string& path) = 0;
  /// Opens the regular file `path` for reading, never waiting on a FIFO; nullptr when
  /// nothing is there; fails with 75 for another kind of entry, or as the system refuses.
  virtual std::unique_ptr<PlatformFile> openToRead(const std::string& path) = 0;
};

/// Both at once over one file system: what a run's platform holds, and what the real and the
/// in-memory file systems implement.
class FileSystem : public DosFileSystem, public ExactFileSystem {};

/// The console: text out (UTF-8), keys in, and whether either end is redirected.
class Console {
 public:
  virtual ~Console() = default;
  /// Shows UTF-8 text at the cursor.
  virtual void write(std::string_view utf8) = 0;
  /// Sends whatever output is held back.
  virtual void flush() = 0;
  /// True when standard output is a terminal.
  virtual bool outputIsTerminal() = 0;
  /// True when standard input is a terminal.
  virtual bool inputIsTerminal() = 0;
  /// Waits for one key (a function key's sequence counts as one) and discards it; returns at
  /// once, reading nothing, when input is not a terminal.
  virtual void waitForKey() = 0;
  /// Throws away keys typed before now.
  virtual void discardTypedKeys() = 0;
  /// Writes one line for the sysop's log (standard error), never to the screen.
  virtual void logLine(std::string_view text) = 0;
};

/// The system clock.
class Clock {
 public:
  virtual ~Clock() = default;
  /// The local date and time, to the hundredth of a second.
  virtual ClockReading now() = 0;
  /// The same instant in UTC: whole seconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t utcSeconds() = 0;
};

/// The command interpreter.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  /// Runs `line` through the interpreter and waits; its exit status. Fails with 5 or 7 when
  /// it cannot start.
  virtual int run(const std::string& line) = 0;
  /// Hands the mail directory's lock, held on `descriptor`, down to every line run after
  /// this (platform/lock_handoff.h says who may take it over).
  virtual void handDownLock(int descriptor) = 0;
};

/// The four services a run uses.
struct Platform {
  FileSystem& files;
  Console& console;
  Clock& clock;
  CommandRunner& commands;
};

}  // namespace pelna
