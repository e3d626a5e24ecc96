/*
 * Spreads kill delays evenly over a given run length and carries out one kill: start, sleep,
 * signal, then wait for the end and collect the result.
 */
#include "testing/kill_moments.h"

#include <signal.h>

#include <thread>

namespace pelna::testing {

std::vector<KillMoment> killMoments(std::chrono::steady_clock::duration span, int count, int steps) {
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(span);
  std::vector<KillMoment> moments;
  for (int signal : {SIGKILL, SIGTERM}) {
    for (int i = 0; i < count; ++i) {
      // Multiplying first keeps the rounding small: 1000 us with i = 3 and steps = 7 gives 428,
      // where dividing first would give 426. `steps` must not be 0; i = 0 kills without delay.
      const std::chrono::microseconds delay = whole * i / steps;
      moments.push_back({signal, delay,
                         std::string(signal == SIGKILL ? "SIGKILL" : "SIGTERM") + " after " +
                             std::to_string(delay.count()) + " us (" + std::to_string(i) + "/" +
                             std::to_string(steps) + " of a run)"});
    }
  }
  return moments;
}

ProgramResult killAt(const KillMoment& moment, const std::vector<std::string>& argv, const std::string& cwd,
                     const std::vector<std::string>& env, const std::string& outputStem) {
  const StartedProgram program = startProgram(argv, cwd, env, outputStem);
  std::this_thread::sleep_for(moment.delay);
  ::kill(program.pid, moment.signal);
  return finishProgram(program);
}

}  // namespace pelna::testing
