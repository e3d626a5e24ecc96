/*
 * Picks the number after the highest one, never below kFirstReportNumber, and turns a number into
 * its message file name.
 */
#include "maildir/report_number.h"

#include <cmath>
#include <string>

#include "dos/failure.h"

namespace pelna::maildir {

double nextReportNumber(double highest) {
  const double next = std::floor(highest) + 1;
  return next < kFirstReportNumber ? kFirstReportNumber : next;
}

Text reportFileNameFor(double messageNumber) {
  // Written as a negated range so that NaN fails it too.
  if (!(messageNumber >= 0 && messageNumber <= kHighestReportNumber)) {
    raiseFailure(kOverflow, "no message number is left past 99999999");
  }
  return std::to_string(static_cast<long long>(messageNumber)) + ".MSG";
}

}  // namespace pelna::maildir
