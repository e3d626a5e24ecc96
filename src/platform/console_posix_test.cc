// The real console on a real terminal: pelna run under a pseudo-terminal.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <string>

#include "testing/test_support.h"

namespace pelna {
namespace {

// pelna in `dir` on a new terminal; `output` collects what the terminal shows.
struct OnATerminal {
  explicit OnATerminal(const std::string& dir) {
    pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::unsetenv("COMSPEC");
      const std::string binary = testing::pelnaBinary();
      ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~OnATerminal() {
    if (pid > 0 && status < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (master >= 0) ::close(master);
  }
  // Reads what the terminal shows for at most `ms` milliseconds; false once it is closed.
  bool read(int ms) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buf[512];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) return false;
    output.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  // Reads until `text` has been shown or 10 s have passed.
  bool waitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!read(100)) break;
    }
    return output.find(text) != std::string::npos;
  }
  // Waits at most 10 s for pelna to end, reading what it shows; its exit status, or -1.
  int wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (status < 0 && std::chrono::steady_clock::now() < deadline) {
      int s;
      if (::waitpid(pid, &s, WNOHANG) == pid) {
        status = WIFEXITED(s) ? WEXITSTATUS(s) : 128;
      } else if (!read(50)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return status;
  }
  int master = -1;
  pid_t pid = -1;
  int status = -1;
  std::string output;
};

TEST(ConsoleOnATerminal, ClearsTheScreenWaitsForAKeyAndRestoresTheTerminal) {
  testing::TempDir dir;
  OnATerminal pelna(dir.path());
  ASSERT_GT(pelna.pid, 0);
  ASSERT_TRUE(pelna.waitFor("PELNA.CFG")) << pelna.output;
  EXPECT_EQ(pelna.output.rfind("\x1b[H\x1b[2J", 0), 0u) << "the screen is cleared first";
  EXPECT_NE(pelna.output.find("configuración"), std::string::npos);
  // Still waiting: nothing typed yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int s;
  ASSERT_EQ(::waitpid(pelna.pid, &s, WNOHANG), 0) << "pelna did not wait for a key";
  ASSERT_EQ(::write(pelna.master, "\x1b[A", 3), 3);  // the cursor-up key: one key
  EXPECT_EQ(pelna.wait(), 1);
  termios t;
  ASSERT_EQ(::tcgetattr(pelna.master, &t), 0);
  EXPECT_NE(t.c_lflag & ECHO, 0u) << "the terminal is left echoing";
  EXPECT_NE(t.c_lflag & ICANON, 0u) << "the terminal is left in line mode";
}

TEST(ConsoleOnATerminal, FailureReportAsksForAKey) {
  testing::TempDir dir;
  dir.write("PELNA.CFG", testing::configText());
  dir.mkdir("PELNA.TMP");  // the listing trap cannot remove it: the failure report follows
  OnATerminal pelna(dir.path());
  ASSERT_TRUE(pelna.waitFor("Hit any key to return to system")) << pelna.output;
  EXPECT_NE(pelna.output.find("ERROR de lectura.\r\npelna: PELNA.TMP cannot be written: it is a directory\r\n\r\n"
                              "Path/File access error"),
            std::string::npos)
      << pelna.output;
  ASSERT_EQ(::write(pelna.master, "x", 1), 1);
  EXPECT_EQ(pelna.wait(), 1);
}

}  // namespace
}  // namespace pelna
