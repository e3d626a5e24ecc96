#pragma once
// pelna's command line: it takes no arguments, but answers --help and --version.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace pelna {

/// Settles a command line with arguments before anything is read or run: --help (-h) and
/// --version (-V) print to `out` and give 0, anything else is named on `err` and gives 2.
/// No arguments give nothing: the run goes on.
std::optional<int> handleArguments(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pelna
