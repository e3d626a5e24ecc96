/*
 * Asks the system on the first call and gives later callers the same number, so a limit changed
 * afterwards goes unseen.
 */
#include "platform/descriptor_limit.h"

#include <sys/resource.h>

namespace pelna {

long softDescriptorLimit() {
  static const long soft = [] {
    rlimit r{};
    return ::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY ? static_cast<long>(r.rlim_cur) : 1024L;
  }();
  return soft;
}

}  // namespace pelna
