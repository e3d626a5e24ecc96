#pragma once
// Where a program's text goes: its standard output or standard error, on the real platform
// the process's own (text_sink_posix.h), in the tests a string kept in memory.

#include <string_view>

namespace pelna {

/// One stream of text out of a program, written in whole pieces.
class TextSink {
 public:
  virtual ~TextSink() = default;
  /// Writes `text` as it is (no line end added) and sends it on at once.
  virtual void write(std::string_view text) = 0;
};

}  // namespace pelna
