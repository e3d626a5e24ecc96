/*
 * Looks the uid up through a stack buffer; an error or no entry gives, say, "user 1000".
 */
#include "platform/owner_name.h"

#include <pwd.h>

namespace pelna {

std::string ownerName(uid_t uid) {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  return "user " + std::to_string(uid);
}

}  // namespace pelna
