/*
 * Answers questions about paths with stat and access alone, so nothing is opened or changed.
 */
#include "platform/access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace pelna {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st;
  // A directory may pass X_OK too, so the regular-file test is needed.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool isDirectoryAt(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool mayReadDirectory(const std::string& path) { return ::access(path.c_str(), R_OK | X_OK) == 0; }

// Creating or removing an entry takes search permission on the directory as well as write
// permission.
bool mayWriteDirectory(const std::string& path) { return ::access(path.c_str(), W_OK | X_OK) == 0; }

bool mayWriteFile(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

std::optional<std::string> findExecutable(const std::string& word) {
  if (word.empty()) return std::nullopt;
  // A word with a slash is a path already and is not looked up in PATH.
  if (word.find('/') != std::string::npos) {
    if (isExecutableFile(word)) return word;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty PATH entry means the current directory: "/bin::/usr/bin" tries ./word second.
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + word;
    if (isExecutableFile(candidate)) return candidate;
    // Checked after the candidate, so the last directory is tried too.
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

}  // namespace pelna
