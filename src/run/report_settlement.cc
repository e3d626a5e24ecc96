#include "run/report_settlement.h"

#include <optional>
#include <string>
#include <vector>

#include "maildir/journal_line.h"
#include "maildir/names.h"
#include "platform/whole_file.h"
#include "report/report_message.h"

namespace pelna {

namespace {

// The file's stamp in the journal: INODE:SIZE:SECONDS.NANOSECONDS.
std::string journalStampOf(const FileFacts& facts) {
  return maildir::fileIdentityText(facts.inode, facts.size, facts.modifiedSeconds, facts.modifiedNanoseconds);
}

// The unpacker's list of the packets it placed and their bundles. Left by a run that ended
// early, it tells the next unpacker which packets to place again (their bundles are still
// in the inbound) and which to keep. Once the report is written whole, it is renamed to
// the first free of pelna.jd0 to pelna.jd9: its bundles are counted then, and the next
// unpacker leaves them alone (and folds those journals into its record).
// The report is whole by then: a journal that cannot be kept is said, not a write failure.
void keepCountedJournal(RunState& run) {
  FileSystem& files = run.platform.files;
  const std::vector<std::string> counted = maildir::countedJournalNames();
  std::string why = counted.front() + " to " + counted.back() + " are all taken";
  try {
    const std::vector<std::string> journal = files.match(maildir::kJournal);
    if (journal.empty()) return;
    for (const std::string& name : counted) {
      if (files.renameUnlessTaken(journal.front(), name)) return;
    }
  } catch (const Failure& failure) {
    why = failure.where + ": " + failureText(failure.failureNumber);
  }
  run.platform.console.logLine("pelna: the unpacker's journal cannot be kept as counted (" + why +
                               "): the next run unpacks and counts its bundles again");
}

// Appends the line that names the report about to be named, and makes it durable.
void nameReportInJournal(FileSystem& files, const std::string& journal, const ReportFile& report,
                         const FileFacts& facts) {
  const std::string line = maildir::reportLine(report.storedAs, journalStampOf(facts));
  if (line.empty()) return;  // a path no line can hold: the journal stays as it was
  const std::unique_ptr<PlatformFile> file = files.openForAppending(journal);
  file->write(line.data(), line.size());
  file->sync();
  file->close();
}

}  // namespace

void settleEarlierPass(RunState& run) {
  FileSystem& files = run.platform.files;
  Console& console = run.platform.console;
  const Text scratch = messageScratchPath(run.config.netmailDir);
  try {
    if (files.exists(scratch)) {
      files.removeName(scratch);
      console.logLine("pelna: " + scratch + ": an earlier pass's unfinished report, removed");
    }
    const std::vector<std::string> journals = files.match(maildir::kJournal);
    if (journals.empty()) return;
    const std::optional<std::string> bytes =
        readWholeFile(files, journals.front(), maildir::kLongestJournal, "any journal of a run");
    if (!bytes) return;
    for (const maildir::JournalLine& line : maildir::journalLines(*bytes)) {
      if (!line.report || !line.ignored.empty()) continue;
      // Known by its inode: a mail reader that marks the report read rewrites its header in
      // place, with a new time.
      const std::optional<FileFacts> facts = files.factsOf(line.name);
      if (!facts || !facts->regular || line.identity.substr(0, line.identity.find(':')) != std::to_string(facts->inode)) {
        continue;
      }
      console.logLine("pelna: " + line.name + ": an earlier pass's report, whole; its bundles are counted");
      keepCountedJournal(run);
      return;
    }
  } catch (const Failure& failure) {
    // Nothing is lost: the journal stays live, and its bundles are unpacked and counted.
    console.logLine("pelna: an earlier pass cannot be settled (" + failure.where + "): its bundles are counted again");
  }
}

void writeAndSettleReport(RunState& run, double messageNumber) {
  FileSystem& files = run.platform.files;
  const SiteConfig& config = run.config;
  run.scratchPath = messageScratchPath(config.netmailDir);
  std::string journal;
  const std::vector<std::string> journals = files.match(maildir::kJournal);
  if (!journals.empty()) journal = journals.front();
  run.report = storeMessage(
      run.file, files, config.netmailDir, messageNumber,
      [&] {
        run.reportPath = run.report.path;  // open now: what goes wrong from here leaves no part of it
        return writeReportMessage(run.file, run.screen, run.platform.clock,
                                  {config, run.areas});
      },
      [&](const ReportFile& report, const FileFacts& facts) {
        run.report = report;
        run.reportPath = report.path;
        if (!journal.empty()) nameReportInJournal(files, journal, report, facts);
      });
  run.reportPath.clear();  // whole now
  run.scratchPath.clear();
  keepCountedJournal(run);
}

}  // namespace pelna
