/*
 * Answers help and version at once; otherwise it gathers options and patterns, fills RunSettings
 * from them and from the environment, finds the reader program, takes the mail directory's lock
 * and hands over to unpackRun, whose result becomes the exit status. The order matters: whatever
 * ends in status 2 is settled before the reader is looked for or the lock touched, so a mistyped
 * command neither waits for another run nor disturbs it. Failures of the lock itself end in status
 * 1.
 */
#include "unpack/command_line.h"

#include <cerrno>
#include <chrono>
#include <functional>

#include "dos/environment_number.h"
#include "dos/version.h"
#include "maildir/names.h"
#include "platform/lock_handoff.h"
#include "platform/system_error.h"
#include "unpack/extraction.h"
#include "unpack/mail_lock.h"
#include "unpack/mail_names.h"
#include "unpack/reader_process.h"
#include "unpack/unpacker.h"

namespace pelna::unpack {

namespace {

// The defaults named here are written out by hand: 1024 MiB and 30 days are the fallbacks in
// parseLimit and parseKeepDays, so a change there needs one here.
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

const char* const kUsageLine = "usage: pelna-unpack [--recount] PATTERN...\n";

}  // namespace

// `mib` is written on failure too: "64M" gives false and 1024, so a caller must go by the result
// and not by the number. The top value, 2^40 MiB, is 2^60 bytes, which a 64-bit count still holds.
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

// On failure `settings` may already hold the values that passed before the bad one, so the caller
// must not run with it.
std::optional<std::chrono::milliseconds> takeEnvironment(const UnpackEnvironment& environment,
                                                         const std::string& directory, RunSettings& settings,
                                                         TextSink& err) {
  unsigned long long mib = 0;
  if (!parseLimit(environment.limitMiB, mib)) {
    err.write("pelna-unpack: PELNA_UNPACK_LIMIT_MB must be a number of MiB, not '" + shown(environment.limitMiB) +
              "'\n");
    return std::nullopt;
  }
  // An empty value counts as unset here; without that test it would be refused below as neither 1
  // nor 0.
  if (const char* recount = environment.recount; recount != nullptr && *recount != '\0') {
    if (std::string(recount) != "1" && std::string(recount) != "0") {
      err.write("pelna-unpack: PELNA_UNPACK_RECOUNT must be 1 or 0, not '" + shown(recount) + "'\n");
      return std::nullopt;
    }
    // Only "1" changes the setting. "0" leaves it as it was, so PELNA_UNPACK_RECOUNT=0 does not
    // undo a --recount already read from the command line.
    if (std::string(recount) == "1") settings.recount = true;
  }
  if (!parseKeepDays(environment.keepDays, settings.keepDays)) {
    err.write("pelna-unpack: PELNA_UNPACK_KEEP_DAYS must be a whole number of days, not '" +
              shown(environment.keepDays) + "'\n");
    return std::nullopt;
  }
  const auto wait = lockWaitSetting(environment.lockWait);
  // This asks whether there is a value, not whether it is above zero: a wait of 0 seconds is a
  // valid setting and passes.
  if (!wait) {
    err.write("pelna-unpack: PELNA_LOCK_WAIT must be a whole number of seconds, not '" + shown(environment.lockWait) +
              "'\n");
    return std::nullopt;
  }
  settings.limitMiB = mib;
  std::string why;
  if (!setReaderLimits(environment.memoryMiB, environment.cpuSeconds, settings, why)) {
    err.write("pelna-unpack: " + why + "\n");
    return std::nullopt;
  }
  const char* tmp = environment.tmpdir;
  settings.tmpdir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  // The empty case was replaced by "/tmp" just above, so there is a first character to look at.
  // With the directory "/mail", "scratch" becomes "/mail/scratch".
  if (settings.tmpdir[0] != '/') settings.tmpdir = directory + "/" + settings.tmpdir;
  return wait;
}

int runUnpacker(const std::vector<std::string>& args, const UnpackSurroundings& surroundings) {
  TextSink& err = surroundings.err;
  // Help and version are answered only as the sole argument. Beside another argument they reach
  // the loop below and are refused as unknown options.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    surroundings.out.write(kUsage);
    return 0;
  }
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    surroundings.out.write("pelna-unpack " + std::string(kVersion) + "\n");
    return 0;
  }
  RunSettings settings;
  std::vector<std::string> patterns;
  // Options and patterns may come in any order, and the first unknown option ends the run. A lone
  // "-" is taken as a pattern, while a longer one starting with a dash has to be given as ./-name.
  for (const std::string& a : args) {
    if (a == "--recount") {
      settings.recount = true;
    } else if (a == "--verbose" || a == "-v") {
      settings.verbose = true;
    } else if (a.size() > 1 && a[0] == '-') {
      err.write("pelna-unpack: unknown option " + shown(a) + "\n" + kUsageLine);
      return 2;
    } else {
      patterns.push_back(a);
    }
  }
  // Checked before the environment, so a missing pattern is reported even when a variable is bad
  // as well.
  if (patterns.empty()) {
    err.write(std::string("pelna-unpack: no inbound pattern given\n") + kUsageLine);
    return 2;
  }
  const auto wait = takeEnvironment(surroundings.environment, surroundings.directory, settings, err);
  if (!wait) return 2;
  settings.stopOnSignals = true;
  settings.directory = surroundings.directory;
  const auto say = [&err](const std::string& line) { err.write(line); };
  settings.readerProgram = surroundings.findReader(say);
  const std::string here = shownPath(settings.directory);
  const char* inherited = surroundings.environment.lockDescriptor;
  // The callback speaks when another run is found holding the lock. If a descriptor was handed
  // down and there is still a wait, it adds why pelna's own lock may not have arrived.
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
    case MailLock::unavailable: {
      // errno is copied first, because building the message and writing it may change it.
      const int lockError = errno;
      say("pelna-unpack: cannot lock " + here + "/" + maildir::kLockFile + ": " + systemErrorText(lockError) +
          "; nothing unpacked\n");
      return 1;
    }
  }
  return unpackRun(patterns, settings, say);
}

}  // namespace pelna::unpack
