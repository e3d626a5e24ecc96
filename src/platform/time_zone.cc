/*
 * Fills in TZ only when unset; an empty value counts as set.
 */
#include "platform/time_zone.h"

#include <stdlib.h>
#include <time.h>

namespace pelna {

void readTimeZoneOnce() {
  if (::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
}

}  // namespace pelna
