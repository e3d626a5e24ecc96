/*
 * Cuts a packet's name at its last dot and lists the names to set it aside under, without looking
 * at the disk.
 */
#include "maildir/aside_names.h"

namespace pelna::maildir {

std::vector<std::string> asideNames(std::string_view name) {
  std::string base(name);
  // A name without a dot is kept whole; a.b.pkt gives a.b.
  if (const auto dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
  std::vector<std::string> names{base + ".bad"};
  for (char digit = '0'; digit <= '9'; ++digit) names.push_back(base + ".ba" + digit);
  return names;
}

}  // namespace pelna::maildir
