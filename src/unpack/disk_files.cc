/*
 * Turns platform file failures into sentences that name the file. Reading and strict removal catch
 * a failure, add its words and raise it again, while the lenient removal answers with a bool. A
 * missing file is an ordinary outcome throughout.
 */
#include "unpack/disk_files.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/byte_buffer.h"

namespace pelna::unpack {

std::string failureWords(const Failure& failure) {
  return failure.systemError != 0 ? std::strerror(failure.systemError) : failureText(failure.failureNumber);
}

void raiseAgain(const Failure& failure, const std::string& where) {
  // Both numbers are carried over, so a caller can still branch on them after the text changed.
  throw Failure(failure.failureNumber, where, failure.systemError);
}

std::optional<std::string> readWholeFile(FileSystem& files, const std::string& name, std::size_t longest,
                                         const std::string& what) {
  std::unique_ptr<PlatformFile> file;
  FileFacts facts;
  try {
    file = files.openExisting(name);
    if (!file) return std::nullopt;
    facts = file->facts();
  } catch (const Failure& failure) {
    raiseAgain(failure, "cannot read " + name + ": " + failureWords(failure));
  }
  // Checked outside the try blocks, so this sentence gets no "cannot read" prefix.
  if (!facts.regular) raiseFailure(kPathFileAccessError, name + " is not a regular file");
  std::string bytes;
  ByteBuffer buffer(64 * 1024);
  try {
    for (;;) {
      const std::size_t n = file->readAt(bytes.size(), buffer.data(), buffer.size());
      if (n == 0) break;
      // Tested before appending: with `longest` 100, 100 bytes pass and a 101st raises.
      if (bytes.size() + n > longest) raiseFailure(kPathFileAccessError, name + " is larger than " + what);
      bytes.append(buffer.data(), n);
    }
  } catch (const Failure& failure) {
    // Without a system error the failure keeps its own sentence.
    if (failure.systemError == 0) throw;
    raiseAgain(failure, "cannot read " + name + ": " + failureWords(failure));
  }
  return bytes;
}

void removeIfThere(FileSystem& files, const std::string& name) {
  try {
    files.remove(name);
  } catch (const Failure& failure) {
    if (failure.failureNumber == kFileNotFound) return;
    raiseAgain(failure, "cannot remove " + name + ": " + failureWords(failure));
  }
}

bool tidyAway(FileSystem& files, const std::string& name) {
  try {
    files.remove(name);
    return true;
  } catch (const Failure& failure) {
    // Any other failure becomes false, its reason dropped.
    return failure.failureNumber == kFileNotFound;
  }
}

}  // namespace pelna::unpack
