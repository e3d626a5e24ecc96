#pragma once
// Giving a stored message its number only once it is whole: it is written under a scratch
// name in its directory, made durable, and then renamed to the first free message number,
// never over a message already there. A run killed at any moment leaves either the whole
// message under its number or none, and at most the scratch file, which the next run
// writes over.

#include <functional>

#include "dos/text.h"
#include "dos_io/file_slot.h"
#include "platform/platform.h"

namespace pelna {

/// The name a message is written under until it is whole: no *.MSG, so no tosser or mail
/// reader takes it for a message.
inline constexpr const char* kMessageScratchName = "PELNAMSG.TMP";

/// Where a stored message went.
struct ReportFile {
  double messageNumber = 0;
  Text fileName;         ///< the number's digits and ".MSG"
  Text path;             ///< the directory prefix and the file name
  std::string storedAs;  ///< the file's name as the file system holds it, once named
};

/// The report file for `messageNumber` in `dir`; raises failure 6 (overflow) when the
/// number is past maildir::kHighestReportNumber (see reportFileNameFor).
ReportFile reportFileFor(const Text& dir, double messageNumber);

/// The scratch file's path in `dir`.
Text messageScratchPath(const Text& dir);

/// Renames the whole message `scratch` (written and closed) in its directory to the first
/// free message number of `dir` from `messageNumber` on, never over a message already
/// there; `naming`, when given, is told each name before it is tried. What it became.
ReportFile nameStoredMessage(DosFileSystem& files, const Text& dir, double messageNumber, const ClosedFile& scratch,
                             const std::function<void(const ReportFile&, const FileFacts&)>& naming = {});

/// Opens the scratch file of `dir` in the slot, emptied, for `write` to fill and close with
/// closeDurably; then names it: for each number from `messageNumber` on, `naming` is told
/// the name it is about to take (with storedAs set) and the scratch file's facts, and the
/// file takes that name unless a message has it. What it became.
ReportFile storeMessage(FileSlot& file, DosFileSystem& files, const Text& dir, double messageNumber,
                        const std::function<ClosedFile()>& write,
                        const std::function<void(const ReportFile&, const FileFacts&)>& naming);

}  // namespace pelna
