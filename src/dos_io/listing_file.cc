/*
 * Brackets a listing command: clearListingFile runs before it and requireWholeListing after it,
 * since a leftover file could otherwise pass for a new listing. Failures the file system raises on
 * the way come out as ListingNotWritten, with its own reason preferred to what was merely
 * observed.
 */
#include "dos_io/listing_file.h"

namespace pelna {

// The base is built before `reason`, so `why` is still intact when the message copies it.
ListingNotWritten::ListingNotWritten(int number, std::string why)
    : Failure(number, std::string(kListingFile) + " cannot be written: " + why), reason(std::move(why)) {}

namespace {

// `seen` is used only when the file system knows no obstacle.
[[noreturn]] void notWritten(DosFileSystem& files, const std::string& seen) {
  const std::string why = files.whyNotWritable(kListingFile);
  throw ListingNotWritten(why == kNoSpaceLeft ? kDiskFull : kPathFileAccessError, why.empty() ? seen : why);
}

}  // namespace

void clearListingFile(DosFileSystem& files) {
  // A full disk is not judged in advance: the listing may still fit.
  if (const std::string why = files.whyNotWritable(kListingFile); !why.empty() && why != kNoSpaceLeft) {
    throw ListingNotWritten(kPathFileAccessError, why);
  }
  if (!files.exists(kListingFile)) return;
  try {
    files.removeName(kListingFile);
  } catch (const Failure& refused) {
    notWritten(files, "an earlier one cannot be removed (" + refused.where + ")");
  }
}

void requireWholeListing(DosFileSystem& files) {
  std::string seen;
  try {
    std::string identity;
    const auto file = files.open(kListingFile, OpenMode::read, identity);
    const std::uint64_t length = file->length();
    char last = 0;
    // A short read counts as an unfinished line.
    if (length > 0 && file->readAt(length - 1, &last, 1) != 1) last = 0;
    file->close();
    if (length == 0) {
      seen = "the listing command left it empty";
    } else if (last != '\n') {
      seen = "it ends inside a line: the listing command did not finish it";
    }
  } catch (const Failure& failure) {
    seen = failure.failureNumber == kFileNotFound ? "the listing command did not write it" : failure.where;
  }
  if (!seen.empty()) notWritten(files, seen);
}

}  // namespace pelna
