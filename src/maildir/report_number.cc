#include "maildir/report_number.h"

#include <cmath>
#include <string>

namespace pelna::maildir {

double nextReportNumber(double highest) {
  const double next = std::floor(highest) + 1;
  return next < kFirstReportNumber ? kFirstReportNumber : next;
}

Text reportFileNameFor(double messageNumber) {
  return std::to_string(static_cast<long long>(messageNumber)) + ".MSG";
}

}  // namespace pelna::maildir
