#pragma once
// The process's standard output and standard error as text sinks.

#include <string_view>

#include "platform/text_sink.h"

namespace pelna {

/// The process's standard output.
class StandardOutput : public TextSink {
 public:
  /// Writes `text` to standard output and flushes it.
  void write(std::string_view text) override;
};

/// The process's standard error: the sysop's log.
class StandardError : public TextSink {
 public:
  /// Writes `text` to standard error and flushes it.
  void write(std::string_view text) override;
};

}  // namespace pelna
