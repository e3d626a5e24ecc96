#pragma once
// Killing a program at many moments of its run: the moments, and one kill.

#include <chrono>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace pelna::testing {

/// One moment to kill a run at: the signal and how long after its start.
struct KillMoment {
  int signal;
  std::chrono::microseconds delay;
  std::string name;  ///< for SCOPED_TRACE: the signal and the delay
};

/// For SIGKILL, then SIGTERM: `count` moments from the start in steps of `span` / `steps`
/// (a count past `steps` also kills after a run as long as `span` would have ended).
std::vector<KillMoment> killMoments(std::chrono::steady_clock::duration span, int count, int steps);

/// Starts `argv` in `cwd` as startProgram does, sends it the moment's signal after its
/// delay, and waits for it: what it left behind.
ProgramResult killAt(const KillMoment& moment, const std::vector<std::string>& argv, const std::string& cwd,
                     const std::vector<std::string>& env, const std::string& outputStem);

}  // namespace pelna::testing
