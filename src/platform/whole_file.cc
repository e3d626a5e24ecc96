/*
 * Reads a file whole into memory through the ExactFileSystem given, in pieces of up to 64 KiB,
 * each read starting at the number of bytes already gathered. A missing file comes back as an
 * empty optional, while failures are thrown.
 */
#include "platform/whole_file.h"

#include "dos/failure.h"
#include "platform/system_error.h"

namespace pelna {

std::optional<std::string> readWholeFile(ExactFileSystem& files, const std::string& name, std::size_t longest,
                                         const std::string& what) {
  std::unique_ptr<PlatformFile> file;
  FileFacts facts;
  try {
    file = files.openExisting(name);
    if (!file) return std::nullopt;
    facts = file->facts();
  } catch (const Failure& failure) {
    throw Failure(failure.failureNumber, "cannot read " + name + ": " + failureCause(failure), failure.systemError);
  }
  if (!facts.regular) raiseFailure(kPathFileAccessError, name + " is not a regular file");
  std::string bytes;
  std::string buffer(64 * 1024, '\0');
  try {
    for (;;) {
      const std::size_t n = file->readAt(bytes.size(), buffer.data(), buffer.size());
      if (n == 0) break;
      // Tested before the append, so the result never grows past the limit; a file of exactly
      // `longest` bytes still passes.
      if (bytes.size() + n > longest) raiseFailure(kPathFileAccessError, name + " is larger than " + what);
      bytes.append(buffer.data(), n);
    }
  } catch (const Failure& failure) {
    // A failure with no system error already carries its full text, such as the size message
    // above, and goes on unchanged.
    if (failure.systemError == 0) throw;
    throw Failure(failure.failureNumber, "cannot read " + name + ": " + failureCause(failure), failure.systemError);
  }
  return bytes;
}

std::optional<std::string> readWholeFileFollowing(ExactFileSystem& files, const std::string& path) {
  const std::unique_ptr<PlatformFile> file = files.openToRead(path);
  if (!file) return std::nullopt;
  std::string bytes;
  std::string buffer(64 * 1024, '\0');
  while (const std::size_t n = file->readAt(bytes.size(), buffer.data(), buffer.size())) bytes.append(buffer, 0, n);
  return bytes;
}

}  // namespace pelna
