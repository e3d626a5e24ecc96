// ownerName for a program linked statically, pelna-command: it never says who owns a file,
// and a static program that asked the user database would need the C library's shared
// modules at run time after all. Linked in its place, this keeps owner_name.cc out.

#include "platform/owner_name.h"

namespace pelna {

std::string ownerName(uid_t uid) { return "user " + std::to_string(uid); }

}  // namespace pelna
