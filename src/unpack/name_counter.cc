/*
 * Finds each packet a name free both on disk and in this run; the counter only moves forward.
 */
#include "unpack/name_counter.h"

#include "maildir/packet_names.h"

namespace pelna::unpack {

std::string NameCounter::nameFor(const std::string& own) {
  if (!own.empty() && placed_.count(own) == 0 && existing_.count(own) == 0) {
    placed_.insert(own);
    return own;
  }
  for (;;) {
    const std::string name = maildir::counterName(++counter_);
    ++tried_;
    if (existing_.count(name) == 0 && placed_.count(name) == 0) {
      placed_.insert(name);
      return name;
    }
  }
}

// Both sets block a name, but `placed` looks only in placed_.
void NameCounter::take(const std::string& name) { existing_.insert(name); }

}  // namespace pelna::unpack
