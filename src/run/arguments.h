#pragma once
// pelna's command line: a run takes no arguments; --help, --version and the configuration
// check (--check, --check --print KEY) answer without running.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pelna {

/// What the command line asks for.
struct Request {
  enum class Kind { run, check, print } kind = Kind::run;
  int key = 0;  ///< for print: the value's index in PELNA.CFG's order
};

/// Settles a command line before anything is read or run: --help (-h) and --version (-V)
/// print to `out` and give 0, a wrong line is named on `err` and gives 2; otherwise the
/// request, with no status.
std::optional<int> handleArguments(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                                   Request& request);

}  // namespace pelna
