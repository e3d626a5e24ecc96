/*
 * Sends output through stdio's buffer and log lines to stderr, and reads a key straight from the
 * descriptor with the terminal out of line mode. The saved terminal settings are shared by the
 * process with its signal handler, so only one wait may run at a time.
 */
#include "platform/console_posix.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace pelna {

void PosixConsole::write(std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stdout); }

void PosixConsole::flush() { std::fflush(stdout); }

bool PosixConsole::outputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool PosixConsole::inputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

namespace {

struct termios savedTerminal;
volatile sig_atomic_t terminalSaved = 0;

void restoreTerminal() {
  if (terminalSaved) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    terminalSaved = 0;
  }
}

// The signal is blocked while its handler runs, so the raised one acts, by default ending the
// program, once this returns.
void restoreAndReraise(int sig) {
  restoreTerminal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void PosixConsole::waitForKey() {
  flush();
  // Without a terminal there is no key to wait for: a pipe or a FIFO may stay open for ever.
  if (!inputIsTerminal()) return;
  char c;
  if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  // Set once savedTerminal is filled and before the handlers go in, so that a signal never
  // restores settings not yet read.
  terminalSaved = 1;
  struct sigaction restore {}, old[4];
  restore.sa_handler = restoreAndReraise;
  const int signals[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int i = 0; i < 4; ++i) ::sigaction(signals[i], &restore, &old[i]);
  struct termios raw = savedTerminal;
  // ISIG is left as it was, so Ctrl-C can still raise SIGINT during the wait.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  ssize_t got;
  while ((got = ::read(STDIN_FILENO, &c, 1)) < 0 && errno == EINTR) {
  }
  if (got == 1 && c == '\x1b') {
    // The rest of a function or cursor key's sequence arrives at once: take it with the key.
    raw.c_cc[VMIN] = 0;
    // One tenth of a second: with VMIN 0 a read that gets nothing for that long returns 0 and ends
    // the loop, as after a lone Escape.
    raw.c_cc[VTIME] = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char rest[16];
    while (::read(STDIN_FILENO, rest, sizeof rest) > 0) {
    }
  }
  restoreTerminal();
  for (int i = 0; i < 4; ++i) ::sigaction(signals[i], &old[i], nullptr);
}

void PosixConsole::logLine(std::string_view text) {
  // Output held back goes first, so the two streams keep their order on a shared terminal.
  flush();
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void PosixConsole::discardTypedKeys() {
  if (inputIsTerminal()) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace pelna
