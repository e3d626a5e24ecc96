#pragma once
// Programs that a run starts to unpack for it (the archivers), each in a process group of
// its own under resource limits, watched and ended by the run. The real ones are in
// tool_runs_posix.h.

#include <memory>
#include <string>
#include <vector>

namespace pelna {

/// How a tool starts: its argument vector (never a shell), where, into what and under
/// which limits.
struct ToolStart {
  std::vector<std::string> argv;   ///< argv[0] the program's path
  std::string directory;           ///< where it runs
  std::string output;              ///< a file made for its standard output and error (never one there)
  long long fileSizeLimit = -1;    ///< RLIMIT_FSIZE in bytes; -1: ours
  long long cpuSecondsLimit = -1;  ///< RLIMIT_CPU in seconds; -1: ours
  long long addressSpaceLimit = -1;  ///< RLIMIT_AS in bytes; -1: ours
};

/// A started tool, the leader of a process group of its own; standard input reads nothing.
class RunningTool {
 public:
  /// Reaps the tool (see reap) unless it was reaped.
  virtual ~RunningTool() = default;
  /// Whether the tool is seen to have ended, without waiting for it or reaping it; false
  /// with `lost` set when it cannot be looked at any more.
  virtual bool ended(bool& lost) = 0;
  /// Waits up to `milliseconds` for the tool to end, less when it ends first.
  virtual void pause(int milliseconds) = 0;
  /// Kills what is left of its group, then the tool, and waits for it: its exit status, or
  /// 128 plus the signal that ended it.
  virtual int reap() = 0;
};

/// Starts tools.
class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  /// The path of the program `name` on $PATH, or "" when it is not there.
  virtual std::string find(const std::string& name) = 0;
  /// Starts the tool; nullptr with the system's error number in `error` (the program's own
  /// when it could not be run). A tool ends when the run does, also when the run is killed.
  virtual std::unique_ptr<RunningTool> start(const ToolStart& how, int& error) = 0;
};

}  // namespace pelna
