#pragma once
// The report message: a FidoNet stored message (190-byte header, kludges, table, NUL).

#include <vector>

#include "config/config.h"
#include "dos/text.h"
#include "dos_io/file_slot.h"
#include "dos_io/screen.h"
#include "platform/platform.h"
#include "scan/tally.h"

namespace pelna {

/// The report's subject, in CP437.
inline constexpr const char* kReportSubject =
    "Informe de \xA0reas de ECHOMAIL que han recibido mensajes.";

/// The date and time field's 19 characters: "dd Mmm yy  hh:mm:ss".
Text messageDate(const Text& date, const Text& time, const std::vector<Text>& monthNames);

/// Where the report went.
struct ReportFile {
  float messageNumber = 0;
  Text fileName;  ///< the number's digits and ".MSG"
  Text path;      ///< the netmail directory and the file name
};

/// Creates the report file under `messageNumber` in `netmailDir`, never over a message
/// already there: a number taken since the listing moves it to the next free one. The file
/// stays open in the slot.
ReportFile createReportFile(FileSlot& file, const Text& netmailDir, float messageNumber);

/// What the report says.
struct ReportContents {
  const SiteConfig& config;
  const AreaTable& areas;
  const Text& creditText;              ///< its first 15 characters sign the report
  const std::vector<Text>& monthNames;  ///< slots 1 to 12
};

/// Writes the whole report into the file that createReportFile opened, showing its table
/// on the screen, and closes it.
void writeReportMessage(FileSlot& file, Screen& screen, Clock& clock, const ReportContents& report);

}  // namespace pelna
