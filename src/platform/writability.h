#pragma once
// Why a file cannot be written here: said in a few words for the sysop.

#include <string>

namespace pelna {

/// What would keep a file of the DOS name `name` from being created and written whole on the
/// Linux file system now ("it belongs to root", kNoSpaceLeft, ...); empty when nothing is
/// seen in the way.
std::string whyNotWritableOnDisk(const std::string& name);

}  // namespace pelna
