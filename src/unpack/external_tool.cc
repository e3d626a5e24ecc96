#include "unpack/external_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "platform/access.h"
#include "platform/process.h"
#include "unpack/descriptor.h"
#include "unpack/leftovers.h"
#include "unpack/mail_names.h"

namespace pelna::unpack {

namespace {

namespace fs = std::filesystem;

struct Tool {
  const char* program;
  const char* package;
  const char* extension;
};

Tool toolFor(Format format) {
  switch (format) {
    case Format::arj: return {"arj", "arj", "arj"};
    case Format::arc: return {"nomarch", "nomarch", "arc"};
    default: return {"unar", "unar", "zoo"};
  }
}

// The private directory: made with mode 0700 under a name of the run's id and 64 random
// bits, and locked for as long as it is ours, so that no other run's cleanup takes it;
// removed with all it holds when the reading ends.
class PrivateDirectory {
 public:
  PrivateDirectory(const std::string& tmpdir, const std::string& run) {
    int error = 0;
    for (int attempt = 0; attempt < 8 && lock_ < 0; ++attempt) {
      const std::string random = randomHex();
      if (random.empty()) throw Refused{"cannot make a private directory: no random bytes from the system"};
      const std::string path = tmpdir + "/" + maildir::privateName(run, random);
      if (::mkdir(path.c_str(), 0700) != 0) {
        error = errno;
        if (error != EEXIST) break;
        continue;
      }
      // Another run's cleanup may take a directory between its making and our lock.
      lock_ = lockEntry(path);
      if (lock_ >= 0) path_ = path;
      error = EBUSY;
    }
    if (lock_ < 0) throw Refused{"cannot make a private directory under " + tmpdir + ": " + std::strerror(error)};
  }
  ~PrivateDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    ::close(lock_);
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int lock_ = -1;
};

// Copies the bundle into the private directory, so that the tool reads a plain name.
void copyBundle(int fd, const std::string& to, ByteBuffer& buffer) {
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) throw Refused{"cannot copy it into " + to + ": " + std::strerror(errno)};
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Refused{std::string("it cannot be read: ") + std::strerror(errno)};
    if (n == 0) break;
    if (::write(out.get(), buffer.data(), static_cast<std::size_t>(n)) != n) {
      throw Refused{"cannot copy it into " + to + ": " + std::strerror(errno)};
    }
    at += n;
  }
}

// What the tool has written so far: the bytes and the entries under `dir`.
struct Written {
  std::uint64_t bytes = 0;
  std::size_t entries = 0;
};

Written writtenUnder(const std::string& dir) {
  Written w;
  std::error_code e;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, e), end;
       !e && it != end; it.increment(e)) {
    ++w.entries;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      w.bytes += static_cast<std::uint64_t>(st.st_size);
    }
  }
  return w;
}

// A tool started in `dir` under RLIMIT_FSIZE (no file it writes passes `fileLimit` bytes),
// its output into `log`; killed and waited for when it is left before it ended.
class ToolRun {
 public:
  ToolRun(const std::vector<std::string>& argv, const std::string& dir, const std::string& log, std::uint64_t fileLimit)
      : dir_(dir) {
    Descriptor in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Descriptor out(::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (in.get() < 0 || out.get() < 0) throw Refused{std::string("cannot start ") + argv[0] + ": " + std::strerror(errno)};
    ProcessSetup setup;
    setup.directory = dir;
    setup.descriptors = {{in.get(), 0}, {out.get(), 1}, {out.get(), 2}};
    setup.fileSizeLimit = static_cast<long long>(std::min<std::uint64_t>(fileLimit, 1ULL << 62));
    int error = 0;
    pid_ = startProcess(argv, setup, error);
    if (pid_ < 0) throw Refused{"cannot start " + argv[0] + ": " + std::strerror(error)};
    ended_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~ToolRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitForProcess(pid_);
    }
    if (ended_ >= 0) ::close(ended_);
  }
  ToolRun(const ToolRun&) = delete;
  ToolRun& operator=(const ToolRun&) = delete;

  // Waits for the tool's exit status, charging what it writes under its directory when
  // `charged` (and killing it when the bound or the entry cap is met), and giving up when
  // the run stops.
  int wait(Extraction& x, bool charged) {
    std::uint64_t bytes = 0;
    for (;;) {
      int status = 0;
      const int done = ::waitpid(pid_, &status, WNOHANG);
      const int waitError = errno;
      if (done == pid_) pid_ = -1;
      x.checkStopped();
      if (charged) {
        const Written w = writtenUnder(dir_);
        if (w.entries > x.settings().entryCap) x.refuseForEntries();
        if (w.bytes > bytes) {
          x.charge(w.bytes - bytes);
          bytes = w.bytes;
        }
      }
      if (done == pid_ || pid_ < 0) return exitStatusOf(status);
      if (done < 0 && waitError != EINTR) return 128;
      // Woken when the tool ends, else every 2 ms to count what it wrote.
      if (ended_ >= 0) {
        pollfd p{ended_, POLLIN, 0};
        ::poll(&p, 1, 2);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  }

 private:
  std::string dir_;
  int pid_ = -1;
  int ended_ = -1;
};

// Runs the tool in `dir` and keeps charging what it writes there (see ToolRun).
int runTool(const std::vector<std::string>& argv, const std::string& dir, const std::string& log,
            std::uint64_t fileLimit, Extraction& x) {
  ToolRun tool(argv, dir, log, fileLimit);
  return tool.wait(x, true);
}

// The last line of the tool's log that says something, shown safely.
std::string lastWords(const std::string& log) {
  std::string text;
  if (FILE* f = std::fopen(log.c_str(), "rbe")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
      text.append(buf, n);
      if (text.size() > 65536) text.erase(0, text.size() - 8192);
    }
    std::fclose(f);
  }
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
std::string listingIn(const std::string& log) {
  std::string text;
  if (FILE* f = std::fopen(log.c_str(), "rbe")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 24)) text.append(buf, n);
    std::fclose(f);
  }
  ::unlink(log.c_str());
  return text;
}

// The text a listing command writes (at most 16 MiB of it).
std::string listingOf(const std::vector<std::string>& argv, const std::string& dir, const std::string& out,
                      Extraction& x) {
  const std::string log = dir + "/listing";
  runTool(argv, out, log, 1 << 24, x);
  return listingIn(log);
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

}  // namespace

std::vector<std::string> entriesNotWritten(Format format, const std::string& listing,
                                           const std::vector<std::string>& written) {
  const std::vector<std::string> listed =
      format == Format::arj ? arjNames(listing) : format == Format::arc ? arcNames(listing) : lsarNames(listing);
  return unwritten(listed, written);
}

std::string findProgram(const std::string& name) { return findExecutable(name).value_or(""); }

void readWithTool(int fd, Format format, Extraction& x) {
  const Tool tool = toolFor(format);
  const std::string program = findProgram(tool.program);
  if (program.empty()) {
    throw Refused{std::string(tool.program) + " is not installed (Debian package " + tool.package + ")"};
  }
  PrivateDirectory dir(x.settings().tmpdir, x.settings().runId);
  const std::string copy = dir.path() + "/bundle." + tool.extension;
  const std::string out = dir.path() + "/out";
  const std::string log = dir.path() + "/log";
  copyBundle(fd, copy, x.buffer());
  if (::mkdir(out.c_str(), 0700) != 0) throw Refused{"cannot make " + out + ": " + std::strerror(errno)};
  // The tool's own listing, to be held against what it writes: an entry it skips without
  // a word is named, and the bundle is not unpacked. arj's and nomarch's listings run
  // beside the extraction (in the private directory, not where it writes); lsar's comes
  // first, since unar runs only on what lsar reads as ZOO.
  std::string listing;
  std::optional<ToolRun> lister;
  const std::string listingLog = dir.path() + "/listing";
  if (format == Format::zoo) {
    const std::string lsar = findProgram("lsar");
    if (lsar.empty()) throw Refused{"lsar is not installed (Debian package unar)"};
    listing = listingOf({lsar, "-j", "-nr", copy}, dir.path(), out, x);
    // lsar's own idea of a ZOO bundle's format must be ZOO.
    if (listing.find("\"lsarFormatName\": \"Zoo\"") == std::string::npos) {
      throw Refused{"unar does not read it as a ZOO archive"};
    }
  } else if (format == Format::arj) {
    lister.emplace(std::vector<std::string>{program, "v", "-y", copy}, dir.path(), listingLog, 1 << 24);
  } else {
    lister.emplace(std::vector<std::string>{program, "-l", copy}, dir.path(), listingLog, 1 << 24);
  }
  std::vector<std::string> argv;
  switch (format) {
    case Format::arj: argv = {program, "e", "-y", "-n", copy}; break;
    case Format::arc: argv = {program, copy}; break;
    default: argv = {program, "-q", "-D", "-nr", "-s", "-k", "skip", "-p", "", "-o", ".", copy}; break;
  }
  const int rc = runTool(argv, out, log, std::max<std::uint64_t>(x.bound(), 1), x);
  if (lister) {
    lister->wait(x, false);
    listing = listingIn(listingLog);
  }
  if (rc == 128 + SIGXFSZ) x.refuseForBound();
  if (rc != 0 && !(format == Format::arj && rc == 1)) {
    throw Refused{std::string(tool.program) + " could not unpack this " + formatName(format) + " archive (exit status " +
                  std::to_string(rc) + "): " + lastWords(log)};
  }
  std::vector<std::string> entries;
  std::error_code e;
  for (fs::recursive_directory_iterator it(out, e), end; !e && it != end; it.increment(e)) {
    entries.push_back(it->path().string().substr(out.size() + 1));
  }
  std::sort(entries.begin(), entries.end());
  if (const std::vector<std::string> missing = entriesNotWritten(format, listing, entries); !missing.empty()) {
    throw Refused{std::string(tool.program) + " did not write its entry " + shown(missing.front()) +
                  (missing.size() > 1 ? " and " + std::to_string(missing.size() - 1) + " more" : "")};
  }
  for (const std::string& entry : entries) {
    const std::string path = out + "/" + entry;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    const auto slash = entry.rfind('/');
    if (!isPacketName(slash == std::string::npos ? entry : entry.substr(slash + 1))) {
      x.drop(entry, "not a packet");
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      x.drop(entry, "not a regular file");
      continue;
    }
    Descriptor in(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) throw Refused{"cannot read its entry " + shown(entry) + ": " + std::strerror(errno)};
    x.beginPacket(entry);
    for (;;) {
      const ssize_t n = ::read(in.get(), x.buffer().data(), x.buffer().size());
      if (n == 0) break;
      if (n < 0) throw Refused{"cannot read its entry " + shown(entry) + ": " + std::strerror(errno)};
      x.writeCharged(x.buffer().data(), static_cast<std::size_t>(n));
    }
    x.endPacket();
  }
}

}  // namespace pelna::unpack
