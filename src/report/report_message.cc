#include "report/report_message.h"

#include "dos/failure.h"
#include "report/listings.h"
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

void createReportFile(RunState& run) {
  for (;;) {
    run.reportFileName = reportFileNameFor(run.nextMessageNumber);
    run.reportPath = joinText(run.config.netmailDir, run.reportFileName);
    if (run.file.openForNewOutput(run.reportPath)) return;
    const float next = run.nextMessageNumber + 1;
    if (next == run.nextMessageNumber) raiseFailure(58, "no free message number");
    run.nextMessageNumber = next;
  }
}

void writeReportMessage(RunState& run) {
  FileSlot& f = run.file;
  const SiteConfig& c = run.config;
  const Text nul(1, '\0');

  f.writeText("PELNA (V 1.2) --- ");
  f.writeText(firstChars(run.creditText, 15));
  f.writeText(repeatChar(3, 0));
  f.writeText(c.userName);
  f.writeText(repeatChar(36 - static_cast<long>(c.userName.size()), 0));
  f.writeText(kReportSubject);
  f.writeText(repeatChar(17, 0));
  const ClockReading dateNow = run.platform.clock.now();
  const Text date = dateText(dateNow);
  const Text time = timeText(run.platform.clock.now());
  f.writeText(messageDate(date, time, run.monthNames));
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
  writeReportTable(run);
  f.writeText(nul);
  f.close();
}

}  // namespace pelna
