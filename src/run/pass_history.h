#pragma once
// The pass in the traffic history: what the run recorded, written once it has ended.

#include <chrono>
#include <exception>
#include <thread>
#include <optional>
#include <string>

#include "history/recorder.h"
#include "run/state.h"

namespace pelna {

/// Where and how a run records its pass; an empty `database` records nothing.
struct HistorySetting {
  std::string database;  ///< the history file (PELNA_HISTORY)
  std::string mailDir;   ///< the mail directory's absolute path
  std::chrono::milliseconds busyWait = history::kDefaultBusyWait;
  int dupeDays = history::kDefaultDupeDays;  ///< how long a message's key tells a dupe (PELNA_HISTORY_DUPE_DAYS)
};

/// How long a pass waits for another writer of the history: `setting` (PELNA_HISTORY_WAIT)
/// seconds, or history::kDefaultBusyWait when it is unset or empty; nothing when it is not a
/// whole number of seconds.
std::optional<std::chrono::milliseconds> historyWait(const char* setting);

/// How many days a message's key tells a dupe: `setting` (PELNA_HISTORY_DUPE_DAYS), or
/// history::kDefaultDupeDays when it is unset or empty; nothing when it is not a whole number
/// from 1 to history::kMostDupeDays.
std::optional<int> historyDupeDays(const char* setting);

/// The pass as the history keeps it: the counts of its table (the netmail row without its
/// preset), the report's name and the table's rows when the run ended with a report, no
/// rows after a trap; `ended` in UTC seconds.
history::PassEntry passEntry(const RunState& run, const HistorySetting& setting, int status, std::int64_t ended);

/// The ended run's counts as one line for a script: "packets P messages M areas A report
/// NAME", the areas those with mail (netmail among them), NAME empty without a report.
std::string countsLine(const RunState& run, int status);

/// Writes countsLine into the file `countsFile` (PELNA_COUNTS) unless it is empty, saying on
/// the console when it cannot; returns `status` unchanged.
int writeCounts(RunState& run, const std::string& countsFile, int status);

/// The history's connection, made ready on a thread of its own while the pass runs, when
/// `setting` names a database; the thread is waited for when it goes.
class HistoryOpening {
 public:
  explicit HistoryOpening(const HistorySetting& setting);
  ~HistoryOpening();
  HistoryOpening(const HistoryOpening&) = delete;
  HistoryOpening& operator=(const HistoryOpening&) = delete;
  /// The connection, waiting for it (made here when no thread could be started); raises
  /// what making it raised.
  history::PassRecorder& recorder();

 private:
  void join();
  const HistorySetting& setting_;
  std::thread thread_;
  std::optional<history::PassRecorder> recorder_;
  std::exception_ptr failure_;
};

/// Records the ended run's pass through `opening` when a database is named; on failure logs
/// one line and gives kExitHistoryNotRecorded unless `status` is already another ending than
/// 0. Returns the run's exit status.
int recordInHistory(RunState& run, const HistorySetting& setting, int status, HistoryOpening& opening);

}  // namespace pelna
