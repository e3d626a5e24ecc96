/*
 * Works out the number and file name of the next report.
 */
#include "maildir/report_number.h"

#include "dos/number_text.h"
#include "dos/text_functions.h"

namespace pelna::maildir {

float nextReportNumber(float highest) { return highest + 1 < kFirstReportNumber ? kFirstReportNumber : highest + 1; }

Text reportFileNameFor(float messageNumber) {
  const Text digits = numberText(messageNumber);
  // Drops the first character of numberText's result, which stands before the digits: 13 gives
  // 13.MSG.
  return joinText(lastChars(digits, static_cast<long>(digits.size()) - 1), ".MSG");
}

}  // namespace pelna::maildir
