#include "unpack/external_tool.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>

#include "dos/path_parts.h"
#include "platform/access.h"
#include "platform/entry_locks_posix.h"
#include "platform/system_error.h"
#include "platform/tool_files_posix.h"
#include "platform/tool_runs_posix.h"
#include "unpack/leftovers.h"
#include "unpack/mail_names.h"

namespace pelna::unpack {

namespace {

// The private directory: made with mode 0700 under a name of the run's id and 64 random
// bits, and locked for as long as it is ours, so that no other run's cleanup takes it;
// removed with all it holds when the reading ends.
class PrivateDirectory {
 public:
  PrivateDirectory(const ToolPlatform& p, const std::string& tmpdir, const std::string& run) : p_(p) {
    int error = 0;
    for (int attempt = 0; attempt < 8 && !lock_; ++attempt) {
      const std::string random = randomHex();
      if (random.empty()) throw Refused{"cannot make a private directory: no random bytes from the system"};
      const std::string path = tmpdir + "/" + maildir::privateName(run, random);
      if ((error = p.files.makeDirectory(path)) != 0) {
        if (error != EEXIST) break;
        continue;
      }
      // Another run's cleanup may take a directory between its making and our lock.
      lock_ = p.locks.lock(path, error);
      if (lock_) {
        path_ = path;
        break;
      }
      // Out of descriptors: said as such, and not tried again.
      error = error == EMFILE || error == ENFILE ? error : EBUSY;
      if (error != EBUSY) {
        p.files.removeDirectory(path);
        break;
      }
    }
    if (!lock_) throw Refused{"cannot make a private directory under " + tmpdir + ": " + errorWords(error)};
  }
  ~PrivateDirectory() {
    p_.locks.removeTree(path_);
    lock_.reset();
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  const ToolPlatform& p_;
  std::string path_;
  std::unique_ptr<EntryLock> lock_;
};

// Copies the bundle into the private directory, so that the tool reads a plain name; its
// size.
std::uint64_t copyBundle(const ToolPlatform& p, int fd, const std::string& to, ByteBuffer& buffer) {
  const CopyOutcome copied = p.files.copyInto(fd, to, buffer.data(), buffer.size());
  switch (copied.failed) {
    case CopyOutcome::Failed::opening: throw Refused{"cannot copy it into " + to + ": " + errorWords(copied.error)};
    case CopyOutcome::Failed::reading: throw Refused{"it cannot be read: " + systemErrorText(copied.error)};
    case CopyOutcome::Failed::writing: throw Refused{"cannot copy it into " + to + ": " + systemErrorText(copied.error)};
    case CopyOutcome::Failed::none: break;
  }
  return copied.bytes;
}

// What the tool has written so far: the bytes and the entries under `dir`.
struct Written {
  std::uint64_t bytes = 0;
  std::size_t entries = 0;
};

Written writtenUnder(const ToolPlatform& p, const std::string& dir) {
  Written w;
  for (const TreeEntry& entry : p.files.walk(dir, true)) {
    ++w.entries;
    if (entry.regular) w.bytes += entry.size;
  }
  return w;
}

// The bytes of `file` from its start, read `chunk` at a time while `more` says so; what
// could be read of them when a read fails.
template <typename More>
std::string textOf(PlatformFile* file, More more) {
  std::string text;
  if (file == nullptr) return text;
  char buf[4096];
  std::uint64_t at = 0;
  try {
    std::size_t n;
    while ((n = file->readAt(at, buf, sizeof buf)) > 0) {
      at += n;
      text.append(buf, n);
      if (!more(text)) break;
    }
  } catch (const Failure&) {
  }
  return text;
}

// How long a tool may run: twice the CPU time it may take, so that one that waits without
// using any (on a lock, a terminal, a signal that never comes) ends too.
std::chrono::seconds wallLimitFor(unsigned cpuSeconds) { return std::chrono::seconds(2ULL * cpuSeconds); }

// The address space a tool may take: a reader's share, and room for the program and its
// libraries (lsar's runtime alone maps some 80 MiB). nomarch holds a whole entry in memory
// as it unpacks it: an entry that declares more is refused at once.
std::uint64_t toolMiB(const RunSettings& settings) { return settings.readerMiB + kToolProgramMiB; }

std::string cpuWords(const std::string& tool, unsigned cpuSeconds) {
  return tool + " needs more than the " + std::to_string(cpuSeconds) +
         " s of CPU time a bundle may take (PELNA_UNPACK_CPU_SECONDS)";
}

// A tool started in `dir` in a process group of its own, under RLIMIT_FSIZE (no file it
// writes passes `fileLimit` bytes) and RLIMIT_CPU (the CPU seconds a reader has for a
// bundle), its output into `log`; its whole group killed, and it waited for, when it is
// left before it ended.
class ToolRun {
 public:
  ToolRun(const ToolPlatform& p, const std::vector<std::string>& argv, const std::string& dir, const std::string& log,
          std::uint64_t fileLimit, const RunSettings& settings)
      : p_(p),
        name_(lastPathPart(argv[0])),
        dir_(dir),
        cpuSeconds_(settings.readerCpuSeconds),
        deadline_(std::chrono::steady_clock::now() + wallLimitFor(settings.readerCpuSeconds)) {
    ToolStart how;
    how.argv = argv;
    how.directory = dir;
    how.output = log;
    how.fileSizeLimit = static_cast<long long>(std::min<std::uint64_t>(fileLimit, 1ULL << 62));
    how.cpuSecondsLimit = cpuSeconds_;
    how.addressSpaceLimit = static_cast<long long>(toolMiB(settings) << 20);
    int error = 0;
    tool_ = p.runner.start(how, error);
    if (!tool_) throw Refused{"cannot start " + name_ + ": " + errorWords(error)};
  }

  // Waits for the tool's exit status, charging what it writes under its directory when
  // `charged` (and killing it when the bound, the entry cap or `mostOutput` bytes in all
  // are passed), and giving up when the run stops. Refused, the tool killed, once it has
  // run for twice its CPU seconds, and for a tool that its CPU limit ended.
  int wait(Extraction& x, bool charged, std::uint64_t mostOutput) {
    std::uint64_t bytes = 0;
    for (;;) {
      // Seen to end without being waited for: what it left of its group is killed first.
      bool lost = false;
      const bool seen = tool_->ended(lost);
      x.checkStopped();
      if (charged) {
        const Written w = writtenUnder(p_, dir_);
        if (w.entries > x.settings().entryCap) x.refuseForEntries();
        if (w.bytes > bytes) {
          x.charge(w.bytes - bytes);
          bytes = w.bytes;
        }
        if (w.bytes > mostOutput) throw Refused{toolExpandsTooMuch(name_)};
      }
      if (seen) {
        const int status = tool_->reap();
        tool_.reset();
        if (status == 128 + SIGXCPU) throw Refused{cpuWords(name_, cpuSeconds_)};
        return status;
      }
      if (lost) return 128;
      if (std::chrono::steady_clock::now() >= deadline_) {
        throw Refused{name_ + " did not end within " + std::to_string(wallLimitFor(cpuSeconds_).count()) +
                      " s, twice the CPU time a bundle may take (PELNA_UNPACK_CPU_SECONDS); it was killed"};
      }
      // Woken when the tool ends, else every 2 ms to count what it wrote.
      tool_->pause(2);
    }
  }

 private:
  const ToolPlatform& p_;
  std::string name_;
  std::string dir_;
  unsigned cpuSeconds_;
  std::chrono::steady_clock::time_point deadline_;
  std::unique_ptr<RunningTool> tool_;  // reaped when the run leaves it before it ended
};

// Runs the tool in `dir` and keeps charging what it writes there (see ToolRun).
int runTool(const ToolPlatform& p, const std::vector<std::string>& argv, const std::string& dir,
            const std::string& log, std::uint64_t fileLimit, std::uint64_t mostOutput, Extraction& x) {
  ToolRun tool(p, argv, dir, log, fileLimit, x.settings());
  return tool.wait(x, true, mostOutput);
}

// The last line of the tool's log that says something, shown safely.
std::string lastWords(const ToolPlatform& p, const std::string& log) {
  const std::string text = textOf(p.files.openLog(log).get(), [](std::string& read) {
    if (read.size() > 65536) read.erase(0, read.size() - 8192);
    return true;
  });
  std::string last;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line.erase(0, line.find_first_not_of(" \t"));
    if (!line.empty()) last = line;
    start = end + 1;
  }
  if (last.size() > 200) last.resize(200);
  return last.empty() ? "no reason given" : shown(last);
}

// The text that the listing command wrote into `log` (at most 16 MiB of it).
std::string listingIn(const ToolPlatform& p, const std::string& log) {
  std::string text = textOf(p.files.openLog(log).get(), [](std::string& read) { return read.size() < (1u << 24); });
  p.locks.removeFile(log);
  return text;
}

// The text a listing command writes (at most 16 MiB of it).
std::string listingOf(const ToolPlatform& p, const std::vector<std::string>& argv, const std::string& dir, const std::string& out,
                      Extraction& x) {
  const std::string log = dir + "/listing";
  runTool(p, argv, out, log, 1 << 24, x.bound() + 1, x);
  return listingIn(p, log);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The entry names in `arj v`'s listing: the lines "NNN) NAME".
std::vector<std::string> arjNames(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& line : linesOf(text)) {
    const std::size_t digits = line.find_first_not_of("0123456789");
    if (digits >= 3 && digits != std::string::npos && line.compare(digits, 2, ") ") == 0) {
      names.push_back(line.substr(digits + 2));
    }
  }
  return names;
}

// The entry names in `nomarch -l`'s listing: each line's name before its tab, blanks trimmed.
std::vector<std::string> arcNames(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& line : linesOf(text)) {
    const std::size_t tab = line.rfind('\t');
    if (tab == std::string::npos) continue;
    std::string name = line.substr(0, tab);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names.push_back(name);
  }
  return names;
}

// The entry names in `lsar -j`'s listing: every "XADFileName" string, its escapes read.
std::vector<std::string> lsarNames(const std::string& text) {
  std::vector<std::string> names;
  const std::string field = "\"XADFileName\": \"";
  for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at)) {
    at += field.size();
    std::string name;
    while (at < text.size() && text[at] != '"') {
      if (text[at] == '\\' && at + 1 < text.size()) {
        const char e = text[++at];
        if (e == 'u' && at + 4 < text.size()) {
          const unsigned long code = std::strtoul(text.substr(at + 1, 4).c_str(), nullptr, 16);
          name.push_back(code < 0x80 ? static_cast<char>(code) : '?');
          at += 4;
        } else {
          name.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e);
        }
      } else {
        name.push_back(text[at]);
      }
      ++at;
    }
    names.push_back(name);
  }
  return names;
}

std::string baseOf(const std::string& path) {
  std::string base = path;
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  const auto slash = base.find_last_of("/\\");
  return slash == std::string::npos ? base : base.substr(slash + 1);
}

// The entries the tool listed but did not write, matched by their last name part (the
// tools drop or rewrite the directory parts): each written entry answers for one listed.
std::vector<std::string> unwritten(const std::vector<std::string>& listed, const std::vector<std::string>& written) {
  std::multiset<std::string> have;
  for (const std::string& w : written) have.insert(baseOf(w));
  std::vector<std::string> missing;
  for (const std::string& l : listed) {
    const std::string base = baseOf(l);
    if (base.empty()) continue;
    const auto it = have.find(base);
    if (it == have.end()) {
      missing.push_back(l);
    } else {
      have.erase(it);
    }
  }
  return missing;
}

std::vector<std::string> arjList(const std::string& copy) { return {"v", "-y", copy}; }
std::vector<std::string> arjExtract(const std::string& copy) { return {"e", "-y", "-n", copy}; }
std::vector<std::string> arcList(const std::string& copy) { return {"-l", copy}; }
std::vector<std::string> arcExtract(const std::string& copy) { return {copy}; }
std::vector<std::string> zooList(const std::string& copy) { return {"-j", "-nr", copy}; }
std::vector<std::string> zooExtract(const std::string& copy) {
  return {"-q", "-D", "-nr", "-s", "-k", "skip", "-p", "", "-o", ".", copy};
}

// arj lists and unpacks its own bundles (exit status 1 is its warning: all unpacked), as
// nomarch does; unar unpacks ZOO, and lsar, from the same package, says first whether it
// reads the bundle as ZOO at all.
const ToolFormat kToolFormats[] = {
    {Format::arj, "arj", "arj", "arj", "arj", "arj", false, "", "", arjList, arjExtract, arjNames, 1},
    {Format::arc, "nomarch", "nomarch", "arc", "nomarch", "nomarch", false, "", "", arcList, arcExtract, arcNames, 0},
    {Format::zoo, "unar", "unar", "zoo", "lsar", "unar", true, "\"lsarFormatName\": \"Zoo\"",
     "unar does not read it as a ZOO archive", zooList, zooExtract, lsarNames, 0},
};

}  // namespace

const ToolFormat* toolFormatFor(Format format) {
  for (const ToolFormat& row : kToolFormats) {
    if (row.format == format) return &row;
  }
  return nullptr;
}

std::vector<std::string> entriesNotWritten(Format format, const std::string& listing,
                                           const std::vector<std::string>& written) {
  const ToolFormat* row = toolFormatFor(format);
  return row == nullptr ? std::vector<std::string>{} : unwritten(row->listedNames(listing), written);
}

std::string findProgram(const std::string& name) { return findExecutable(name).value_or(""); }

void readWithTool(int fd, Format format, Extraction& x) {
  static PosixToolRunner runner;
  static PosixToolFiles files;
  static PosixEntryLocks locks;
  readWithTool(ToolPlatform{runner, files, locks}, fd, format, x);
}

void readWithTool(const ToolPlatform& p, int fd, Format format, Extraction& x) {
  const ToolFormat* row = toolFormatFor(format);
  if (row == nullptr) throw Refused{std::string("no external tool reads ") + formatName(format) + " archives"};
  const ToolFormat& tool = *row;
  const std::string program = p.runner.find(tool.program);
  if (program.empty()) {
    throw Refused{std::string(tool.program) + " is not installed (Debian package " + tool.package + ")"};
  }
  PrivateDirectory dir(p, x.settings().tmpdir, x.settings().runId);
  const std::string copy = dir.path() + "/bundle." + tool.extension;
  const std::string out = dir.path() + "/out";
  const std::string log = dir.path() + "/log";
  // All that the tool writes of the bundle is held to the ratio an entry's output is held to
  // in a reader: a bomb is refused once it passes it, long before the bound.
  const std::uint64_t mostOutput = mostExpandedFrom(copyBundle(p, fd, copy, x.buffer()));
  if (const int error = p.files.makeDirectory(out); error != 0) {
    throw Refused{"cannot make " + out + ": " + errorWords(error)};
  }
  // The tool's own listing, to be held against what it writes: an entry it skips without
  // a word is named, and the bundle is not unpacked. A listing that runs beside the
  // extraction runs in the private directory, not where it writes; one that runs first
  // decides whether the extraction runs at all.
  std::string listing;
  std::optional<ToolRun> lister;
  const std::string listingLog = dir.path() + "/listing";
  const std::string listerPath = std::string(tool.lister) == tool.program ? program : p.runner.find(tool.lister);
  if (listerPath.empty()) {
    throw Refused{std::string(tool.lister) + " is not installed (Debian package " + tool.listerPackage + ")"};
  }
  std::vector<std::string> listArgv{listerPath};
  for (std::string& a : tool.listArguments(copy)) listArgv.push_back(std::move(a));
  if (tool.listsFirst) {
    listing = listingOf(p, listArgv, dir.path(), out, x);
    if (listing.find(tool.listingMustSay) == std::string::npos) throw Refused{tool.notThisFormat};
  } else {
    lister.emplace(p, listArgv, dir.path(), listingLog, 1 << 24, x.settings());
  }
  std::vector<std::string> argv{program};
  for (std::string& a : tool.extractArguments(copy)) argv.push_back(std::move(a));
  // No file it writes passes the bound, nor, by more than a byte (so that a tool that goes on
  // is seen past it), what the ratio allows the whole bundle.
  const bool ratioFirst = mostOutput < x.bound();
  const std::uint64_t fileLimit = ratioFirst ? mostOutput + 1 : std::max<std::uint64_t>(x.bound(), 1);
  const int rc = runTool(p, argv, out, log, fileLimit, mostOutput, x);
  if (lister) {
    lister->wait(x, false, 0);
    listing = listingIn(p, listingLog);
  }
  if (rc == 128 + SIGXFSZ && ratioFirst) throw Refused{toolExpandsTooMuch(tool.program)};
  if (rc == 128 + SIGXFSZ) x.refuseForBound();
  if (rc != 0 && !(tool.alsoUnpacked != 0 && rc == tool.alsoUnpacked)) {
    const std::string words = lastWords(p, log);
    if (words.find("memory") != std::string::npos) {
      throw Refused{"it needs more memory than the " + std::to_string(toolMiB(x.settings())) + " MiB " +
                    tool.program + " may take (PELNA_UNPACK_MEMORY_MB): " + words};
    }
    throw Refused{std::string(tool.program) + " could not unpack this " + formatName(format) + " archive (exit status " +
                  std::to_string(rc) + "): " + words};
  }
  std::vector<TreeEntry> found = p.files.walk(out, false);
  std::sort(found.begin(), found.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.path < b.path; });
  std::vector<std::string> entries;
  for (const TreeEntry& f : found) entries.push_back(f.path);
  if (const std::vector<std::string> missing = entriesNotWritten(format, listing, entries); !missing.empty()) {
    throw Refused{std::string(tool.program) + " did not write its entry " + shown(missing.front()) +
                  (missing.size() > 1 ? " and " + std::to_string(missing.size() - 1) + " more" : "")};
  }
  for (const TreeEntry& f : found) {
    const std::string& entry = f.path;
    if (!f.found || f.directory) continue;
    if (!isPacketName(lastPathPart(entry))) {
      x.drop(entry, "not a packet");
      continue;
    }
    if (!f.regular) {
      x.drop(entry, "not a regular file");
      continue;
    }
    int error = 0;
    const std::unique_ptr<PlatformFile> in = p.files.openEntry(out + "/" + entry, error);
    if (!in) throw Refused{"cannot read its entry " + shown(entry) + ": " + errorWords(error)};
    x.beginPacket(entry);
    std::uint64_t at = 0;
    for (;;) {
      std::size_t n = 0;
      try {
        n = in->readAt(at, x.buffer().data(), x.buffer().size());
      } catch (const Failure& failure) {
        throw Refused{"cannot read its entry " + shown(entry) + ": " + failureCause(failure)};
      }
      if (n == 0) break;
      at += n;
      x.writeCharged(x.buffer().data(), n);
    }
    x.endPacket();
  }
}

}  // namespace pelna::unpack
