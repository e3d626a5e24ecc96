#pragma once
// The name of a file's owner, for the words that say why a file cannot be written.

#include <string>
#include <sys/types.h>

namespace pelna {

/// The user name of `uid` from the system's user database, else "user UID".
std::string ownerName(uid_t uid);

}  // namespace pelna
