#pragma once
// The real console: standard input and output, the terminal in raw mode while a key is
// awaited (given back on the signals that end the program).

#include <string_view>

#include "platform/platform.h"

namespace pelna {

/// Standard input and output as the console.
class PosixConsole : public Console {
 public:
  void write(std::string_view utf8) override;
  void flush() override;
  bool outputIsTerminal() override;
  bool inputIsTerminal() override;
  void waitForKey() override;
  void discardTypedKeys() override;
  void logLine(std::string_view text) override;
};

}  // namespace pelna
