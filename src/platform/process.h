#pragma once
// Starting a program and waiting for it: the one place that spawns processes.

#include <string>
#include <utility>
#include <vector>

namespace pelna {

/// Where and how a program starts.
struct ProcessSetup {
  std::string directory;                         ///< "" for the current one
  std::vector<std::pair<int, int>> descriptors;  ///< (ours, theirs): ours becomes theirs in the program
  const std::vector<std::string>* environment = nullptr;  ///< "NAME=value" each; nullptr: ours
  long long fileSizeLimit = -1;  ///< RLIMIT_FSIZE in bytes for the program; -1: ours
  long long addressSpaceLimit = -1;  ///< RLIMIT_AS in bytes for the program; -1: ours
  long long cpuSecondsLimit = -1;  ///< RLIMIT_CPU in seconds (SIGXCPU, a second later SIGKILL); -1: ours
  bool ownProcessGroup = false;    ///< the program leads a process group of its own (killed as one)
};

/// Starts `argv` (argv[0] is looked up on PATH when it holds no slash); the process id, or
/// -1 with the errno value in `error` (the program's own when it could not be run). The
/// program is killed when the calling thread ends, also when this process is killed:
/// start and wait for it from a thread that outlives it.
int startProcess(const std::vector<std::string>& argv, const ProcessSetup& setup, int& error);

/// Waits for the process to end, through interruptions; its exit status, or 128 plus the
/// signal that ended it.
int waitForProcess(int pid);

/// The exit status that a wait status stands for: the exit code, or 128 plus the signal.
int exitStatusOf(int waitStatus);

}  // namespace pelna
