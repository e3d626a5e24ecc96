#pragma once
// PELNA.CFG as sysops write it, and the seven values a run takes from each: one table for
// every program that reads the file.

#include <string>
#include <vector>

namespace pelna::testing {

/// One PELNA.CFG and the seven values read from it (net, node, point, user, netmail,
/// inbound, unpack command), "" for each one it lacks.
struct ConfigCase {
  const char* name;
  std::string file;
  std::vector<std::string> want;
};

/// The cases: line ends of every kind, comments, byte 26, short files, blanks, long names.
const std::vector<ConfigCase>& configCases();

}  // namespace pelna::testing
