/*
 * Tries up to three places for an executable reader program: beside the path that /proc/self/exe
 * names, beside the path the kernel recorded at exec, then the installed path the caller gives.
 * The first hit returns at once; a miss is reported through `say` before the next place is tried.
 * The installed path comes back even when its check fails, so a returned path is no promise that
 * the reader can run.
 */
#include "platform/reader_location.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "dos/cp437.h"
#include "dos/path_parts.h"
#include "platform/system_error.h"

namespace pelna {

std::string readerBeside(const std::string& self, const std::string& reader, const std::string& fromBin) {
  const std::string dir = pathPrefix(self);
  // `fromBin` must name the program file itself, since `reader` is not appended to it. The ".."
  // parts are folded as text, without touching the disk: "/usr/bin/" with "../libexec/r" gives
  // "/usr/libexec/r".
  const std::string installed = std::filesystem::path(dir + fromBin).lexically_normal().string();
  for (const std::string& candidate : {dir + reader, installed}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string readerProgram(const std::string& cwd, const std::string& fromBin, const std::string& installed,
                          const std::function<void(const std::string&)>& say) {
  const std::string reader = "pelna-unpack-reader";
  char self[4096];
  // readlink writes no terminating null, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string exe = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : "";
  if (n > 0) {
    const std::string found = readerBeside(exe, reader, fromBin);
    if (!found.empty()) return found;
    say("pelna-unpack: no reader program beside " + plainAscii(exe) + "\n");
  } else {
    // Saved first, because building the message may change errno.
    const int err = errno;
    say("pelna-unpack: cannot read /proc/self/exe: " + systemErrorText(err) +
        "; the reader program is looked for beside the path this program was started by\n");
  }
  const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started != nullptr && *started != '\0') {
    const std::string path = started[0] == '/' ? started : cwd + "/" + started;
    // When both paths are the same text, the second search and its message are skipped.
    const std::string found = path != exe ? readerBeside(path, reader, fromBin) : "";
    if (!found.empty()) return found;
    if (path != exe) say("pelna-unpack: no reader program beside " + plainAscii(path) + "\n");
  } else {
    say("pelna-unpack: the system does not say the path this program was started by\n");
  }
  if (::access(installed.c_str(), X_OK) == 0) return installed;
  const int err = errno;
  say("pelna-unpack: no reader program at " + installed + ": " + systemErrorText(err) +
      "; ZIP, 7-Zip, LHA and RAR bundles cannot be unpacked\n");
  return installed;
}

}  // namespace pelna
