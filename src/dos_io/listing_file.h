#pragma once
// The listing file PELNA.TMP: cleared before each listing command and required whole after
// it, so that no listing is read that the command did not just write.

#include <string>

#include "dos/failure.h"
#include "maildir/names.h"
#include "platform/platform.h"

namespace pelna {

/// The scratch file the command interpreter writes its listings into.
using maildir::kListingFile;

/// A listing the command could not write whole; `reason` says why, in a few words.
struct ListingNotWritten : Failure {
  explicit ListingNotWritten(int number, std::string why);
  std::string reason;
};

/// Removes an earlier PELNA.TMP; fails (ListingNotWritten) when what stands there, or the
/// directory, would keep the listing command from writing a new one.
void clearListingFile(DosFileSystem& files);
/// Fails (ListingNotWritten) unless PELNA.TMP is there again, a regular file, not empty,
/// with its last line ended: what a listing command leaves that wrote it whole.
void requireWholeListing(DosFileSystem& files);

}  // namespace pelna
