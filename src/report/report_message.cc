#include "report/report_message.h"

#include "dos/failure.h"
#include "report/message_number.h"
#include "report/report_table.h"

namespace pelna {

Text messageDate(const Text& date, const Text& time, const std::vector<Text>& monthNames) {
  const int month = toInt16(numericValue(firstChars(date, 2)));
  Text field = middleChars(date, 4, 2);
  field += " ";
  field += monthNames.at(static_cast<std::size_t>(month));
  field += " ";
  field += lastChars(date, 2);
  field += "  ";
  field += time;
  return field;
}

ReportFile createReportFile(FileSlot& file, const Text& netmailDir, float messageNumber) {
  for (;;) {
    ReportFile report{messageNumber, reportFileNameFor(messageNumber), {}};
    report.path = joinText(netmailDir, report.fileName);
    if (file.openForNewOutput(report.path)) return report;
    if (messageNumber + 1 == messageNumber) raiseFailure(kFileAlreadyExists, "no free message number");
    messageNumber += 1;
  }
}

void writeReportMessage(FileSlot& file, Screen& screen, Clock& clock, const ReportContents& report) {
  const SiteConfig& config = report.config;
  const Text nul(1, '\0');

  file.writeText("PELNA (V 1.2) --- ");
  file.writeText(firstChars(report.creditText, 15));
  file.writeText(repeatChar(3, 0));
  file.writeText(config.userName);
  file.writeText(repeatChar(36 - static_cast<long>(config.userName.size()), 0));
  file.writeText(kReportSubject);
  file.writeText(repeatChar(17, 0));
  const Text date = dateText(clock.now());
  const Text time = timeText(clock.now());
  file.writeText(messageDate(date, time, report.monthNames));
  file.writeText(nul);
  file.writeText(int16Bytes(0));
  file.writeText(int16Bytes(toInt16(numericValue(config.nodeNumber))));
  file.writeText(int16Bytes(toInt16(numericValue(config.nodeNumber))));
  file.writeText(int16Bytes(0));
  file.writeText(int16Bytes(toInt16(numericValue(config.netNumber))));
  file.writeText(int16Bytes(toInt16(numericValue(config.netNumber))));
  file.writeText(repeatChar(7, ' '));
  file.writeText(nul);
  file.writeText(int16Bytes(0));
  file.writeText(int16Bytes(1));
  file.writeText(int16Bytes(0));

  file.writeText(joinText(joinText("\x01TOPT ", config.pointNumber), "\r"));
  file.writeText(joinText(joinText("\x01" "FMPT ", config.pointNumber), "\r"));
  writeReportTable(screen, file, config.userName, report.areas);
  file.writeText(nul);
  file.close();
}

}  // namespace pelna
