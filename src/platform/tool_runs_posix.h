#pragma once
// Tools on Linux: platform/process.h's start in a process group of its own, a pidfd to be
// woken by its end, and the kill of its group before it is waited for.

#include "platform/tool_runs.h"

namespace pelna {

/// The tools of this system; start them from a thread that outlives them.
class PosixToolRunner : public ToolRunner {
 public:
  /// The program as platform/access.h finds it.
  std::string find(const std::string& name) override;
  /// /dev/null in, `how.output` created (mode 0600, never through a link) for out and error.
  std::unique_ptr<RunningTool> start(const ToolStart& how, int& error) override;
};

}  // namespace pelna
