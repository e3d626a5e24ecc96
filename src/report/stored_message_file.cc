#include "report/stored_message_file.h"

#include <string>

#include "dos/dos_name.h"
#include "dos/failure.h"
#include "dos/text_functions.h"
#include "maildir/report_number.h"

namespace pelna {

ReportFile reportFileFor(const Text& dir, double messageNumber) {
  ReportFile report{messageNumber, maildir::reportFileNameFor(messageNumber), {}, {}};
  report.path = joinText(dir, report.fileName);
  return report;
}

Text messageScratchPath(const Text& dir) { return joinText(dir, kMessageScratchName); }

ReportFile nameStoredMessage(DosFileSystem& files, const Text& dir, double messageNumber, const ClosedFile& scratch,
                             const std::function<void(const ReportFile&, const FileFacts&)>& naming) {
  const std::size_t slash = scratch.identity.find_last_of('/');
  const std::string home = slash == std::string::npos ? "" : scratch.identity.substr(0, slash + 1);
  for (;;) {
    ReportFile report = reportFileFor(dir, messageNumber);
    // The last part of its path (a prefix without its separator joins a part of the name),
    // in the file system's own spelling: the system creates every file in lower case.
    const std::size_t cut = report.path.find_last_of("/\\");
    const std::string name = lowerCase(cut == std::string::npos ? report.path : report.path.substr(cut + 1));
    report.storedAs = home + name;
    if (naming) naming(report, scratch.facts);
    if (files.renameUnlessTaken(scratch.identity, name)) return report;
    messageNumber += 1;
  }
}

ReportFile storeMessage(FileSlot& file, DosFileSystem& files, const Text& dir, double messageNumber,
                        const std::function<ClosedFile()>& write,
                        const std::function<void(const ReportFile&, const FileFacts&)>& naming) {
  // A scratch file left by a run that was killed goes first; the new one is created, never
  // opened through a link that stands under its name.
  const Text scratchPath = messageScratchPath(dir);
  if (file.exists(scratchPath)) file.removeEntry(scratchPath);
  if (!file.openForNewOutput(scratchPath)) raiseFailure(kFileAlreadyExists, "already there: " + scratchPath);
  return nameStoredMessage(files, dir, messageNumber, write(), naming);
}

}  // namespace pelna
