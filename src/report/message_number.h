#pragma once
// The report's message number (see maildir/report_number.h), learnt from the listing the
// command interpreter writes into PELNA.TMP.

#include <string>
#include <vector>

#include "dos/text.h"
#include "dos_io/file_slot.h"
#include "maildir/report_number.h"
#include "platform/platform.h"

namespace pelna {

using maildir::kFirstReportNumber;
using maildir::reportFileNameFor;

/// Reads a message listing from the open file; the highest message number in it.
double readHighestMessageNumber(FileSlot& file);

/// The next message number among the names of the *.MSG files of a netmail directory
/// (file names or paths): one above the highest, and at least kFirstReportNumber.
double nextMessageNumberAmong(const std::vector<std::string>& names);

/// Has the interpreter list the netmail directory's *.MSG into PELNA.TMP.
void listMessages(CommandRunner& commands, const Text& netmailDir);
/// Opens PELNA.TMP, reads the highest message number, closes and deletes it; the number
/// one above, and at least kFirstReportNumber.
double readNextMessageNumberAndDeleteListing(FileSlot& file);

}  // namespace pelna
