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
  FileSlot& f = file;
  const SiteConfig& c = report.config;
  const Text nul(1, '\0');

  f.writeText("PELNA (V 1.2) --- ");
  f.writeText(firstChars(report.creditText, 15));
  f.writeText(repeatChar(3, 0));
  f.writeText(c.userName);
  f.writeText(repeatChar(36 - static_cast<long>(c.userName.size()), 0));
  f.writeText(kReportSubject);
  f.writeText(repeatChar(17, 0));
  const Text date = dateText(clock.now());
  const Text time = timeText(clock.now());
  f.writeText(messageDate(date, time, report.monthNames));
  f.writeText(nul);
  f.writeText(int16Bytes(0));
  f.writeText(int16Bytes(toInt16(numericValue(c.nodeNumber))));
  f.writeText(int16Bytes(toInt16(numericValue(c.nodeNumber))));
  f.writeText(int16Bytes(0));
  f.writeText(int16Bytes(toInt16(numericValue(c.netNumber))));
  f.writeText(int16Bytes(toInt16(numericValue(c.netNumber))));
  f.writeText(repeatChar(7, ' '));
  f.writeText(nul);
  f.writeText(int16Bytes(0));
  f.writeText(int16Bytes(1));
  f.writeText(int16Bytes(0));

  f.writeText(joinText(joinText("\x01TOPT ", c.pointNumber), "\r"));
  f.writeText(joinText(joinText("\x01" "FMPT ", c.pointNumber), "\r"));
  writeReportTable(screen, f, c.userName, report.areas);
  f.writeText(nul);
  f.close();
}

}  // namespace pelna
