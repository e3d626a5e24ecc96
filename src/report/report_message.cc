#include "report/report_message.h"

#include <functional>
#include <optional>

#include "dos/clock_text.h"
#include "dos/failure.h"
#include "dos/number_reading.h"
#include "dos/number_text.h"
#include "dos/text_functions.h"
#include "dos/version.h"
#include "report/message_number.h"
#include "report/report_table.h"

namespace pelna {

Text messageDate(const Text& date, const Text& time) {
  const int month = toInt16(numericValue(firstChars(date, 2)));
  Text field = middleChars(date, 4, 2);
  field += " ";
  field += kMonthNames.at(static_cast<std::size_t>(month));
  field += " ";
  field += lastChars(date, 2);
  field += "  ";
  field += time;
  return field;
}

namespace {

// One field of the 190-byte header: where it starts, how many bytes it takes, and its value,
// padded with NUL to the field's end. The value is made as the field is written, so a
// number that fails leaves the fields before it in the file.
struct HeaderField {
  long offset;
  long width;
  std::function<Text()> value;
};

// The Opus point fields: the configured point number read as the net and node numbers are,
// 0 where it is no number in the 16-bit range or a negative one. Zone 0 means "not given".
std::int16_t pointField(const Text& pointNumber) {
  const std::optional<std::int16_t> point = int16IfReadable(pointNumber);
  return point && *point > 0 ? *point : std::int16_t{0};
}

void writeHeader(FileSlot& file, Clock& clock, const MessageHeading& heading) {
  const SiteConfig& config = heading.config;
  std::int16_t node = 0, net = 0;
  const HeaderField fields[] = {
      {0, 36, [&] {  // from: the program and the byline's first 15 characters
         const Text program = joinText(joinText("PELNA (V ", kVersion), ") --- ");
         return joinText(program, firstChars(Text(kBylineText), 15));
       }},
      {36, 36, [&] { return heading.echomailTo != nullptr ? *heading.echomailTo : config.userName; }},  // to
      {72, 72, [&] { return heading.subject; }},
      {144, 20, [&] {  // date and time, of one reading so that both are of the same moment
         const ClockReading now = clock.now();
         return messageDate(dateText(now), timeText(now));
       }},
      {164, 2, [] { return int16Bytes(0); }},  // times read
      {166, 2, [&] {  // destination node
         node = toInt16(numericValue(config.nodeNumber));
         return int16Bytes(node);
       }},
      {168, 2, [&] { return int16Bytes(node); }},  // origin node
      {170, 2, [] { return int16Bytes(0); }},      // cost
      {172, 2, [&] {  // origin net
         net = toInt16(numericValue(config.netNumber));
         return int16Bytes(net);
       }},
      {174, 2, [&] { return int16Bytes(net); }},  // destination net
      {176, 2, [] { return int16Bytes(0); }},     // destination zone
      {178, 2, [] { return int16Bytes(0); }},     // origin zone
      {180, 2, [&] { return int16Bytes(pointField(config.pointNumber)); }},  // destination point
      {182, 2, [&] { return int16Bytes(pointField(config.pointNumber)); }},  // origin point
      {184, 2, [] { return int16Bytes(0); }},     // reply to
      {186, 2, [&] { return int16Bytes(static_cast<std::int16_t>(heading.attributes)); }},  // attributes
      {188, 2, [] { return int16Bytes(0); }},     // next reply
  };
  long written = 0;
  for (const HeaderField& field : fields) {
    const Text value = field.value();
    file.writeText(value);
    written += static_cast<long>(value.size());
    file.writeText(repeatChar(field.offset + field.width - written, 0));
    written = field.offset + field.width;
  }
}

}  // namespace

ClosedFile writeStoredMessage(FileSlot& file, Clock& clock, const MessageHeading& heading,
                        const std::function<void()>& writeBody) {
  const SiteConfig& config = heading.config;
  const Text nul(1, '\0');

  writeHeader(file, clock, heading);
  if (heading.echomailTo == nullptr) {
    file.writeText(joinText(joinText("\x01TOPT ", config.pointNumber), "\r"));
    file.writeText(joinText(joinText("\x01" "FMPT ", config.pointNumber), "\r"));
  }
  writeBody();
  file.writeText(nul);
  return file.closeDurably();
}

ClosedFile writeReportMessage(FileSlot& file, Screen& screen, Clock& clock, const ReportContents& report) {
  const Text subject = kReportSubject;
  return writeStoredMessage(file, clock, {report.config, subject},
                     [&] { writeReportTable(screen, file, report.config.userName, report.areas); });
}

}  // namespace pelna
