#pragma once
// The real command interpreter: a program of its own (pelna-command beside pelna, or the
// one COMSPEC names), started for each line and waited for.

#include <string>
#include <utility>

#include "platform/platform.h"

namespace pelna {

/// Runs lines through the program named by COMSPEC, else pelna-command beside pelna.
class PosixCommandRunner : public CommandRunner {
 public:
  /// `self` is the program's argument 0: where pelna is found when /proc cannot say.
  explicit PosixCommandRunner(Console& console, std::string self = "") : console_(console), self_(std::move(self)) {}
  int run(const std::string& line) override;
  void handDownLock(int descriptor) override { lock_ = descriptor; }
  /// The interpreter that `run` starts: COMSPEC, else pelna-command in the directory of the
  /// running program (/proc/self/exe, else argument 0 as given or found on PATH).
  std::string interpreterPath() const;

 private:
  Console& console_;
  std::string self_;
  int lock_ = -1;  // the mail directory's lock handed down, or -1
};

}  // namespace pelna
