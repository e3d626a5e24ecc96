/*
 * Turns an ended run into one history entry and delivers it in two ways, as a line of counts in a
 * file and as a record in the database. Both start from the same entry, so their figures agree.
 * The database connection is prepared on a second thread while the pass runs, and whoever needs it
 * first waits for that thread. Trouble in writing the counts leaves the exit status alone, whereas
 * a failed recording changes it if the run had otherwise succeeded.
 */
#include "run/pass_history.h"

#include <new>
#include <system_error>

#include "dos/dos_name.h"
#include "dos/environment_number.h"
#include "dos/version.h"
#include "history/schema.h"
#include "history/sqlite.h"
#include "run/traps.h"

namespace pelna {

std::optional<std::chrono::milliseconds> historyWait(const char* setting) {
  // The default is converted to whole seconds because the setting is read in seconds; a setting of
  // "30" gives 30000 milliseconds.
  const auto fallback = std::chrono::duration_cast<std::chrono::seconds>(history::kDefaultBusyWait).count();
  const auto seconds = environmentNumber(setting, static_cast<std::uint64_t>(fallback), 999999);
  if (!seconds) return std::nullopt;
  return std::chrono::seconds(*seconds);
}

std::optional<int> historyDupeDays(const char* setting) {
  const auto days = environmentNumber(setting, history::kDefaultDupeDays, history::kMostDupeDays);
  // Zero is refused here, as the number reader is given an upper limit only.
  if (!days || *days < 1) return std::nullopt;
  return static_cast<int>(*days);
}

history::PassEntry passEntry(const RunState& run, const HistorySetting& setting, int status, std::int64_t ended) {
  history::PassEntry pass;
  pass.started = run.startedUtc;
  pass.ended = ended;
  pass.mailDir = setting.mailDir;
  pass.packets = static_cast<std::int64_t>(run.packets.size());
  pass.exitStatus = status;
  pass.version = std::string(kVersion);
  // Leaves the areas empty and the report unset, which recordInHistory and countsLine rely on to
  // recognise a pass without a report.
  if (status == kExitFailed || run.report.fileName.empty()) return pass;

  // The new report file got its name in lower case, as every file the system creates.
  pass.report = lowerCase(run.report.fileName);
  const AreaTable& table = run.areas;
  // A newly made table holds the netmail row's starting counts. They are subtracted so that only
  // mail of this pass counts: a preset of 1 and a final 4 would give 3.
  const AreaTable preset;
  const std::int64_t netmail = table.netmail.received.value() - std::int64_t{preset.netmail.received.value()};
  const std::int64_t netmailForYou = table.netmail.forUser.value() - std::int64_t{preset.netmail.forUser.value()};
  pass.netmail = netmail;
  pass.messages = netmail;
  pass.forYou = netmailForYou;
  pass.areas.push_back({0, history::AreaKind::netmail, std::string(history::kNetmailTag), netmail, netmailForYou});
  for (std::size_t i = 0; i < table.areas.size(); ++i) {
    const AreaRow& row = table.areas[i];
    // Only the last possible row, index kMostAreas - 1, can be the overflow row, and only when a
    // tag overflowed; it is then recorded under that tag instead of the row's name.
    const bool overflow = table.overflowedTag && i + 1 == AreaTable::kMostAreas;
    pass.areas.push_back({static_cast<int>(i + 1), overflow ? history::AreaKind::overflow : history::AreaKind::echo,
                          overflow ? *table.overflowedTag : row.name, row.received.value(), row.forUser.value()});
    pass.messages += row.received.value();
    pass.forYou += row.forUser.value();
  }
  return pass;
}

std::string countsLine(const RunState& run, int status) {
  // The empty setting and the end time 0 do no harm, since the line uses neither.
  const history::PassEntry pass = passEntry(run, {}, status, 0);
  std::size_t areas = 0;
  // Adds 1 for each area that received mail, the netmail row included.
  for (const history::AreaEntry& area : pass.areas) areas += area.received > 0;
  return "packets " + std::to_string(pass.packets) + " messages " + std::to_string(pass.messages) + " areas " +
         std::to_string(areas) + " report " + pass.report.value_or("") + "\n";
}

int writeCounts(RunState& run, const std::string& countsFile, int status) {
  if (countsFile.empty()) return status;
  const std::string line = countsLine(run, status);
  try {
    const std::unique_ptr<PlatformFile> out = run.platform.files.openForReplacing(countsFile);
    out->write(line.data(), line.size());
    out->close();
  } catch (const Failure&) {
    run.platform.console.logLine("pelna: the counts cannot be written into " + countsFile + " (PELNA_COUNTS)");
  }
  return status;
}

HistoryOpening::HistoryOpening(const HistorySetting& setting) : setting_(setting) {
  if (setting.database.empty()) return;
  try {
    // Started in the constructor's body, when `recorder_` and `failure_` already exist; both are
    // declared after `thread_`, and the thread writes to them. `setting_` is a reference, so the
    // caller's setting must outlive this object.
    thread_ = std::thread([this] {
      try {
        recorder_.emplace(setting_.database, setting_.busyWait);
      } catch (...) {
        // An exception leaving a thread's function would end the program, so it is kept for
        // recorder() to raise in the caller's thread.
        failure_ = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // No thread: the connection is made once the pass is to be recorded.
  }
}

HistoryOpening::~HistoryOpening() { join(); }

void HistoryOpening::join() {
  // The test allows repeated calls, as recorder() joins first and the destructor comes here again,
  // and covers the case where no thread was started.
  if (thread_.joinable()) thread_.join();
}

history::PassRecorder& HistoryOpening::recorder() {
  // Must come before the members are read: until the thread has ended it may still be writing
  // them.
  join();
  if (failure_) std::rethrow_exception(failure_);
  if (!recorder_) recorder_.emplace(setting_.database, setting_.busyWait);
  return *recorder_;
}

int recordInHistory(RunState& run, const HistorySetting& setting, int status, HistoryOpening& opening) {
  if (setting.database.empty()) return status;
  try {
    // Built before the opening is waited for, so the end time does not include that wait.
    const history::PassEntry pass = passEntry(run, setting, status, run.platform.clock.utcSeconds());
    // The traffic goes with the table's rows: only a pass that wrote its report has them.
    history::PassTraffic traffic;
    traffic.dupeDays = setting.dupeDays;
    // Moves the traffic out of the run, which therefore cannot be recorded a second time with its
    // messages.
    if (!pass.areas.empty()) traffic.packets = std::move(run.traffic);
    opening.recorder().record(pass, traffic);
  } catch (const history::SqliteError& refused) {
    run.platform.console.logLine("pelna: history not recorded: " + setting.database + ": " + refused.what());
    // Only a successful ending is replaced; a status that already reports something else is kept.
    // A failure stored by the opening thread arrives here too, through recorder().
    return status == kExitDone ? kExitHistoryNotRecorded : status;
  } catch (const std::bad_alloc&) {
    run.platform.console.logLine("pelna: history not recorded: " + setting.database + ": out of memory");
    return status == kExitDone ? kExitHistoryNotRecorded : status;
  }
  return status;
}

}  // namespace pelna
