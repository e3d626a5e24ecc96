#include "unpack/command_line.h"

#include <stdio.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "dos/environment_number.h"
#include "dos/version.h"
#include "maildir/names.h"
#include "platform/lock_handoff.h"
#include "unpack/extraction.h"
#include "unpack/mail_lock.h"
#include "unpack/mail_names.h"
#include "unpack/reader_process.h"
#include "unpack/unpacker.h"

namespace pelna::unpack {

namespace {

// The reader program beside the program at `self` (an absolute path): in the build tree,
// else where the installation puts it; "" when neither is there.
std::string readerBeside(const std::string& self) {
  const std::string dir = self.substr(0, self.rfind('/') + 1);
  const std::string installed = std::filesystem::path(dir + PELNA_READER_FROM_BIN).lexically_normal().string();
  for (const std::string& candidate : {dir + "pelna-unpack-reader", installed}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The reader program, found from this program's own place (never from the environment or
// the PATH): /proc/self/exe, else the path it was started by (the kernel's AT_EXECFN, taken
// from the current directory as it was started), else the installed path. Each way that
// fails is said through `say` (nothing is said when the first one finds it).
std::string readerProgram(const std::string& cwd, const std::function<void(const std::string&)>& say) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string exe = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : "";
  if (n > 0) {
    const std::string found = readerBeside(exe);
    if (!found.empty()) return found;
    say("pelna-unpack: no reader program beside " + shownPath(exe) + "\n");
  } else {
    say(std::string("pelna-unpack: cannot read /proc/self/exe: ") + std::strerror(errno) +
        "; the reader program is looked for beside the path this program was started by\n");
  }
  const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started != nullptr && *started != '\0') {
    const std::string path = started[0] == '/' ? started : cwd + "/" + started;
    const std::string found = path != exe ? readerBeside(path) : "";
    if (!found.empty()) return found;
    if (path != exe) say("pelna-unpack: no reader program beside " + shownPath(path) + "\n");
  } else {
    say("pelna-unpack: the system does not say the path this program was started by\n");
  }
  if (::access(PELNA_READER_INSTALLED, X_OK) == 0) return PELNA_READER_INSTALLED;
  say(std::string("pelna-unpack: no reader program at ") + PELNA_READER_INSTALLED + ": " + std::strerror(errno) +
      "; ZIP, 7-Zip, LHA and RAR bundles cannot be unpacked\n");
  return PELNA_READER_INSTALLED;
}

const char* const kUsage =
    "usage: pelna-unpack [--recount] PATTERN...\n"
    "\n"
    "Unpacks the FidoNet mail bundles that the inbound patterns (such as\n"
    "/var/spool/ftn/inbound/*.*) name into the current directory, as pelna's unpack\n"
    "command: ARCmail bundles (ZIP, 7-Zip, LHA, RAR read in-process; ARJ, ARC/PAK, ZOO\n"
    "through arj, nomarch and unar) and bare *.pkt files. Only regular *.pkt entries\n"
    "are placed; the inbound is never changed.\n"
    "\n"
    "  --recount      unpack again the bundles an earlier pass counted\n"
    "                 (also PELNA_UNPACK_RECOUNT=1)\n"
    "  -v, --verbose  name each bundle left alone as counted (else one line\n"
    "                 gives their number)\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "PELNA_UNPACK_LIMIT_MB bounds the bytes one run writes (1024 MiB by default),\n"
    "PELNA_UNPACK_MEMORY_MB the memory of its readers (a quarter of the machine's,\n"
    "at most 4096 MiB; at most 256 MiB a reader), PELNA_UNPACK_CPU_SECONDS a reader's\n"
    "or an external tool's CPU time for one bundle (30 s; twice it in wall time),\n"
    "PELNA_UNPACK_KEEP_DAYS how long a bundle a tosser set aside (*.bad, *.bak)\n"
    "keeps its key as counted (30 days).\n"
    "One run at a time per mail directory: it holds pelna.lck, waiting at most\n"
    "PELNA_LOCK_WAIT seconds (600 by default) for another run.\n"
    "Exit status: 0 every bundle unpacked, 1 some not, 2 a bad command line.\n"
    "See pelna-unpack(1).\n";

std::string currentDirectory() {
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

}  // namespace

bool parseLimit(const char* text, unsigned long long& mib) {
  const auto value = environmentNumber(text, 1024, 1ULL << 40);
  mib = value.value_or(1024);
  return value.has_value();
}

bool parseKeepDays(const char* text, std::uint64_t& days) {
  const auto value = environmentNumber(text, 30, 1000000);
  days = value.value_or(30);
  return value.has_value();
}

int runUnpacker(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    std::printf("pelna-unpack %.*s\n", static_cast<int>(kVersion.size()), kVersion.data());
    return 0;
  }
  RunSettings settings;
  std::vector<std::string> patterns;
  for (const std::string& a : args) {
    if (a == "--recount") {
      settings.recount = true;
    } else if (a == "--verbose" || a == "-v") {
      settings.verbose = true;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "pelna-unpack: unknown option %s\nusage: pelna-unpack [--recount] PATTERN...\n", shown(a).c_str());
      return 2;
    } else {
      patterns.push_back(a);
    }
  }
  if (patterns.empty()) {
    std::fputs("pelna-unpack: no inbound pattern given\nusage: pelna-unpack [--recount] PATTERN...\n", stderr);
    return 2;
  }
  unsigned long long mib = 0;
  if (!parseLimit(std::getenv("PELNA_UNPACK_LIMIT_MB"), mib)) {
    std::fprintf(stderr, "pelna-unpack: PELNA_UNPACK_LIMIT_MB must be a number of MiB, not '%s'\n",
                 shown(std::getenv("PELNA_UNPACK_LIMIT_MB")).c_str());
    return 2;
  }
  if (const char* recount = std::getenv("PELNA_UNPACK_RECOUNT"); recount != nullptr && *recount != '\0') {
    if (std::string(recount) != "1" && std::string(recount) != "0") {
      std::fprintf(stderr, "pelna-unpack: PELNA_UNPACK_RECOUNT must be 1 or 0, not '%s'\n", shown(recount).c_str());
      return 2;
    }
    if (std::string(recount) == "1") settings.recount = true;
  }
  if (!parseKeepDays(std::getenv("PELNA_UNPACK_KEEP_DAYS"), settings.keepDays)) {
    std::fprintf(stderr, "pelna-unpack: PELNA_UNPACK_KEEP_DAYS must be a whole number of days, not '%s'\n",
                 shown(std::getenv("PELNA_UNPACK_KEEP_DAYS")).c_str());
    return 2;
  }
  const auto wait = lockWaitSetting(std::getenv(kLockWaitVariable));
  if (!wait) {
    std::fprintf(stderr, "pelna-unpack: PELNA_LOCK_WAIT must be a whole number of seconds, not '%s'\n",
                 shown(std::getenv("PELNA_LOCK_WAIT")).c_str());
    return 2;
  }
  settings.limitMiB = mib;
  std::string why;
  if (!setReaderLimits(std::getenv("PELNA_UNPACK_MEMORY_MB"), std::getenv("PELNA_UNPACK_CPU_SECONDS"), settings, why)) {
    std::fprintf(stderr, "pelna-unpack: %s\n", why.c_str());
    return 2;
  }
  settings.stopOnSignals = true;
  settings.directory = currentDirectory();
  const char* tmp = std::getenv("TMPDIR");
  settings.tmpdir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (settings.tmpdir[0] != '/') settings.tmpdir = settings.directory + "/" + settings.tmpdir;

  const auto say = [](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };
  settings.readerProgram = readerProgram(settings.directory, say);
  const std::string here = shownPath(settings.directory);
  const char* inherited = std::getenv(kRunLockVariable);
  switch (takeMailLock(inherited, *wait, [&] {
    say("pelna-unpack: another run works in " + here + " (it holds " + maildir::kLockFile + "); waiting for it to end\n");
    if (inherited != nullptr && *inherited != '\0') {
      say(std::string("pelna-unpack: pelna's lock did not reach it (") + kRunLockVariable +
          "): pelna hands it to pelna-unpack alone, so make pelna-unpack itself the unpack command, not a "
          "program that starts it\n");
    }
  })) {
    case MailLock::held:
      break;
    case MailLock::timedOut:
      say("pelna-unpack: another run still holds " + here + "/" + maildir::kLockFile + " after " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*wait).count()) +
          " s (PELNA_LOCK_WAIT); nothing unpacked\n");
      return 1;
    case MailLock::unavailable:
      say("pelna-unpack: cannot lock " + here + "/" + maildir::kLockFile + ": " + std::strerror(errno) + "; nothing unpacked\n");
      return 1;
  }
  return unpackRun(patterns, settings, say);
}

}  // namespace pelna::unpack
