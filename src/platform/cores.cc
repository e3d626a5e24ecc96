/*
 * Counts the cores the scheduler lets this process use and bounds a job's thread count by them.
 */
#include "platform/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace pelna {

std::size_t coresThisProcessMayUse() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return std::max(1, CPU_COUNT(&allowed));
  }
  // hardware_concurrency returns 0 when it cannot tell, hence the maximum.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t threadsForWork(std::size_t work, std::size_t cap) {
  return std::max<std::size_t>(1, std::min({coresThisProcessMayUse(), cap, work}));
}

}  // namespace pelna
