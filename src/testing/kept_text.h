#pragma once
// A text sink that keeps what it was given, for the tests of a program's messages.

#include <string>
#include <string_view>

#include "platform/text_sink.h"

namespace pelna::testing {

/// Keeps every piece written to it, in order, in `text`.
class KeptText : public TextSink {
 public:
  std::string text;  ///< everything written so far
  /// Appends `piece` to `text`.
  void write(std::string_view piece) override;
};

}  // namespace pelna::testing
