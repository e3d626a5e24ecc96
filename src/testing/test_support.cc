/*
 * Builds the byte strings, scratch directories and child processes that the tests share. Packed
 * messages are joined into packets, which a test can place in a TempDir for a program to read.
 * Both ways of running a program go through start, which applies the environment changes and hands
 * over three descriptors. runProgram collects the output through pipes and returns the finished
 * result, while startProgram sends it to files that finishProgram reads once it has reaped the
 * process.
 */
#include "testing/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/process.h"

namespace pelna::testing {

// Letters and digits are replaced in place, so "07 Mar 95  14:05:09" becomes "99 Aaa 99  99:99:99"
// and a misplaced blank or colon still shows up in a comparison. A report that ends before offset
// 163 is masked as far as it goes.
std::string maskedReportDate(std::string report) {
  for (std::size_t i = 144; i < 163 && i < report.size(); ++i) {
    char& c = report[i];
    if (c >= '0' && c <= '9') c = '9';
    else if (c >= 'A' && c <= 'Z') c = 'A';
    else if (c >= 'a' && c <= 'z') c = 'a';
  }
  return report;
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::string packedMessage(const std::string& to, const std::string& text, const std::string& from,
                          const std::string& subject) {
  // The words are stored low byte first: 0x9C, 0x13 is 0x139C, net 5020, and 100, 0 is node 100.
  // These 14 bytes and the 20 of the date with its NUL put the first name at offset 34.
  std::string m = bytes({2, 0, 1, 0, 100, 0, 0x9C, 0x13, 0x9C, 0x13, 0, 0, 0, 0});
  m += std::string("07 Mar 95  14:05:09") + '\0';
  m += to + '\0' + from + '\0' + subject + '\0' + text + '\0';
  return m;
}

std::string packet(const std::vector<std::string>& messages) {
  // The header is filler, the letter H throughout, so no field in it holds a meaningful value.
  // With no messages the packet is 60 bytes long.
  std::string p(58, 'H');
  for (const std::string& m : messages) p += m;
  return p + bytes({0, 0});
}

std::string configText(const TestConfig& c) {
  std::string text;
  // The order of this list is the order of the lines in the file, which carry no names, so a swap
  // here would change what the values mean.
  for (const std::string* line : {&c.net, &c.node, &c.point, &c.user, &c.netmail, &c.inbound, &c.unpack}) {
    text += *line + "\r\n";
  }
  return text;
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "pelna-test-XXXXXX").string();
  // mkdtemp fills in the X's inside templ itself and creates the directory for its owner alone
  // (mode 0700).
  path_ = ::mkdtemp(templ.data());
}

// The error_code overloads keep a file system error from throwing out of the destructor. The chmod
// comes before the increment because the increment is what opens a directory to descend into it:
// one left at mode 0 must be made readable first.
TempDir::~TempDir() {
  std::error_code ec;
  // Undo any permission a test took away so that everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& data) const {
  std::filesystem::create_directories(std::filesystem::path(at(name)).parent_path());
  std::ofstream(at(name), std::ios::binary) << data;
}

// A file that can't be opened reads as "", the same as an empty one; use exists() to tell them
// apart.
std::string TempDir::read(const std::string& name) const {
  std::ifstream in(at(name), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& name) const {
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link counts as existing even when its target
  // doesn't.
  return ::lstat(at(name).c_str(), &st) == 0;
}

void TempDir::mkdir(const std::string& name) const { std::filesystem::create_directories(at(name)); }

std::vector<std::string> TempDir::list(const std::string& name) const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(at(name))) {
    names.push_back(e.path().filename().string());
  }
  // Directory iteration has no defined order, so sorting is what lets tests compare against a
  // literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// The current directory belongs to the whole process, so other threads see the change too. Nested
// objects must end in reverse order, as scopes do, for the first directory to come back.
CurrentDirectory::CurrentDirectory(const std::string& path) {
  char here[4096];
  EXPECT_NE(::getcwd(here, sizeof here), nullptr);
  previous_ = here;
  EXPECT_EQ(::chdir(path.c_str()), 0) << path;
}

CurrentDirectory::~CurrentDirectory() { EXPECT_EQ(::chdir(previous_.c_str()), 0); }

namespace {

// Our environment with `changes` made ("NAME=value" sets, "NAME=" removes), as entries.
std::vector<std::string> changedEnvironment(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Changes apply in order and a later one for the same name wins. Each must contain '='. Since
  // "NAME=" removes the variable, an empty value can't be set this way.
  for (const std::string& e : changes) {
    const auto eq = e.find('=');
    if (e.size() == eq + 1) {
      vars.erase(e.substr(0, eq));
    } else {
      vars[e.substr(0, eq)] = e.substr(eq + 1);
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
  return entries;
}

// Starts argv in cwd with the changed environment and these descriptors as 0, 1 and 2.
int start(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env,
          int in, int out, int err) {
  const std::vector<std::string> environment = changedEnvironment(env);
  // setup keeps a pointer to environment, which therefore has to be a named local that outlives
  // the call to startProcess.
  ProcessSetup setup{cwd, {{in, 0}, {out, 1}, {err, 2}}, &environment};
  int error = 0;
  return startProcess(argv, setup, error);
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& env, const std::string& input) {
  int out[2], err[2], in[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child. If the child inherited in[1], its
  // standard input would never reach end of file.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return {};
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int pid = start(argv, cwd, env, input.empty() ? null : in[0], out[1], err[1]);
  // The parent must drop its copies of the write ends, or the reads below would never see end of
  // file after the program exits.
  for (int fd : {null, out[1], err[1], in[0]}) ::close(fd);
  ProgramResult r;
  if (pid < 0) {
    for (int fd : {out[0], err[0], in[1]}) ::close(fd);
    // 127 is the status a shell gives for a command it can't find; a failed pipe2 above leaves the
    // default -1 instead.
    r.status = 127;
    return r;
  }
  if (!input.empty()) {
    [[maybe_unused]] ssize_t w = ::write(in[1], input.data(), input.size());
  }
  ::close(in[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    // The one-second timeout makes the loop look at the deadline even while the program is silent.
    if (::poll(fds, 2, 1000) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP can come while bytes are still buffered, so a hang-up is read like data, and the
      // pipe is closed once read returns 0 or fails.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  // A pipe still open here means that the deadline passed. The process hasn't been reaped yet, so
  // pid can't have been given to another one.
  if (open > 0) ::kill(pid, SIGKILL);
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  r.status = waitForProcess(pid);
  return r;
}

// Output goes to files, so the program can't block on a full pipe while the test does something
// else. An earlier run's files with the same stem are truncated. The descriptor `input` stays open
// and remains the caller's to close.
StartedProgram startProgram(const std::vector<std::string>& argv, const std::string& cwd,
                            const std::vector<std::string>& env, const std::string& outputStem, int input) {
  StartedProgram p;
  p.outPath = outputStem + ".out";
  p.errPath = outputStem + ".err";
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = ::open(p.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(p.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  p.pid = start(argv, cwd, env, input >= 0 ? input : null, out, err);
  for (int fd : {null, out, err}) ::close(fd);
  return p;
}

ProgramResult finishProgram(const StartedProgram& program, int seconds) {
  ProgramResult r;
  // A program that never started gives status -1 and empty output, without a look at its files.
  if (program.pid < 0) return r;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // WNOHANG returns 0 while the program runs; the call that returns its pid also reaps it, so a
  // program can be finished just once.
  while (::waitpid(program.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(program.pid, SIGKILL);
      ::waitpid(program.pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.status = exitStatusOf(status);
  for (auto [path, into] : {std::pair{&program.outPath, &r.out}, {&program.errPath, &r.err}}) {
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    *into = s.str();
  }
  return r;
}

std::string pelnaBinary() { return PELNA_BINARY; }
std::string afterMailScript() { return PELNA_AFTER_MAIL_SCRIPT; }
std::string pelnaCommandBinary() { return PELNA_COMMAND_BINARY; }

// The first call finds the directory empty, opens it to other users and copies the whole set;
// later calls add `path` if it isn't there. Copies go by their last path component, so two sources
// with the same file name share the first one's copy. The static directory lasts until the test
// process exits, and the lock keeps threads from filling it at once.
std::string reachableCopy(const std::string& path) {
  static std::mutex lock;
  static const TempDir dir;
  const std::lock_guard<std::mutex> held(lock);
  const auto copy = [&](const std::string& from) {
    const std::string to = dir.at(from.substr(from.rfind('/') + 1));
    if (!std::filesystem::exists(to)) {
      std::filesystem::copy_file(from, to);
      ::chmod(to.c_str(), 0755);
    }
    return to;
  };
  if (std::filesystem::is_empty(dir.path())) {
    ::chmod(dir.path().c_str(), 0755);
    const std::string bin = pelnaBinary().substr(0, pelnaBinary().rfind('/') + 1);
    for (const char* program : {"pelna", "pelna-command", "pelna-unpack", "pelna-unpack-reader", "pelna-stats"}) {
      copy(bin + program);
    }
    copy(afterMailScript());
  }
  return copy(path);
}

std::vector<std::string> withoutSanitizerFiles(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& n) { return n.starts_with("tsan."); });
  return names;
}

bool running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The line reads "pid (name) state ...", and the name may itself hold blanks and parentheses, so
  // the search is for the last ')'. In "7 (a b) Z 1" that is at 6 and the state at 8. A missing
  // file means the process is gone.
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

}  // namespace pelna::testing
