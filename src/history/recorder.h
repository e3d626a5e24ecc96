#pragma once
// Writing one pass into the history database: the pass row and its table's rows, in one
// transaction, or nothing.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/sqlite.h"
#include "history/traffic.h"

namespace pelna::history {

/// What a row of a pass's table is.
enum class AreaKind { netmail, echo, overflow };

/// One row of a pass's table as recorded.
struct AreaEntry {
  int row = 0;  ///< 0 the netmail, 1 to 1000 the echomail in order of first sighting
  AreaKind kind = AreaKind::echo;
  std::string tag;  ///< the tag's bytes whole; "NETMAIL" for the netmail row
  std::int64_t received = 0;
  std::int64_t forYou = 0;
  bool operator==(const AreaEntry&) const = default;
};

/// One pass as recorded.
struct PassEntry {
  std::int64_t started = 0;  ///< UTC seconds since 1970
  std::int64_t ended = 0;    ///< UTC seconds since 1970
  std::string mailDir;       ///< absolute path
  std::int64_t packets = 0;
  std::int64_t messages = 0;  ///< echomail and netmail that arrived
  std::int64_t netmail = 0;
  std::int64_t forYou = 0;
  std::optional<std::string> report;  ///< the report's file name, when one was written
  int exitStatus = 0;
  std::string version;
  std::vector<AreaEntry> areas;  ///< empty for a pass that ended at a trap or found no packet
  bool operator==(const PassEntry&) const = default;
};

/// How long a recorder waits for another writer: long enough for a pass of another mail
/// directory to commit.
inline constexpr std::chrono::milliseconds kDefaultBusyWait{5000};

/// Records `pass` in the database at `path`, created when missing, in one transaction;
/// waits up to `wait` for another writer. Fails with SqliteError, recording nothing.
void recordPass(const std::string& path, const PassEntry& pass, std::chrono::milliseconds wait = kDefaultBusyWait);

/// Records `pass` and, in the same transaction, the traffic its packets brought, added to the
/// rows of the local day of `pass.started` (localDay): dupes are told by the keys of that area seen on
/// that day or the `traffic.dupeDays - 1` days before, keys older than that are deleted.
void recordPass(const std::string& path, const PassEntry& pass, const PassTraffic& traffic,
                std::chrono::milliseconds wait = kDefaultBusyWait);

/// A connection to the history made ready to record a pass: the file opened (created when
/// missing), set up and its schema read, so that only the pass's own transaction is left.
/// Opened while a pass runs; fails with SqliteError as recordPass would.
class PassRecorder {
 public:
  PassRecorder(const std::string& path, std::chrono::milliseconds wait);
  PassRecorder(const PassRecorder&) = delete;
  PassRecorder& operator=(const PassRecorder&) = delete;
  /// Records `pass` and its traffic in one transaction, as recordPass does; once.
  void record(const PassEntry& pass, const PassTraffic& traffic);

 private:
  Database db_;
  int pagesInLog_ = 0;  // the log's pages after the last commit, from the log's hook
};

/// The local day (the process's TZ) of `utcSeconds` (seconds since 1970), as SQLite's
/// 'localtime' gives it: days since 1970-01-01, the day pelna-stats counts a pass on.
std::int64_t localDay(Database& db, std::int64_t utcSeconds);

/// Every pass in the database at `path` with its table, in the order recorded.
std::vector<PassEntry> readPasses(const std::string& path);

}  // namespace pelna::history
