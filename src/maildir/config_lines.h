#pragma once
// PELNA.CFG's lines: seven significant lines, each ended by CR LF, LF or CR alone (which is
// not kept) or by the end of the text; a line starting with an apostrophe is a comment.
// Read from any source of bytes that gives `atEnd()`, `readBytes(1)` and `skipIfNext(c)`,
// as the DOS file slot does.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "dos/text.h"

namespace pelna::maildir {

/// How many significant lines PELNA.CFG has.
inline constexpr std::size_t kConfigValueCount = 7;
/// The longest user name (the fourth value) taken; the rest of the line is dropped.
inline constexpr std::size_t kUserNameLimit = 36;
/// The first byte of a comment line.
inline constexpr char kCommentMark = '\'';

/// What ended a line of the configuration file.
enum class ConfigLineEnd { crLf, cr, lf, endOfText };

/// One significant line as it was read: its bytes, the file's line it stood on (from 1),
/// what ended it, and whether the file had it at all (past the end of the text it is empty
/// and not given).
struct ConfigValue {
  Text text;
  int lineNumber = 0;
  ConfigLineEnd end = ConfigLineEnd::endOfText;
  bool given = false;
};

/// True when the line is a comment: it starts with the apostrophe.
inline bool isConfigComment(std::string_view line) { return !line.empty() && line[0] == kCommentMark; }

/// One line from `source`, read a byte at a time; `end` says what ended it.
template <class Source>
Text readConfigLine(Source& source, ConfigLineEnd& end) {
  Text line;
  while (!source.atEnd()) {
    const Text byte = source.readBytes(1);
    if (byte[0] == '\n') {
      end = ConfigLineEnd::lf;
      return line;
    }
    if (byte[0] == '\r') {
      end = source.skipIfNext('\n') ? ConfigLineEnd::crLf : ConfigLineEnd::cr;
      return line;
    }
    appendText(line, byte);
  }
  end = ConfigLineEnd::endOfText;
  return line;
}

/// The seven significant lines of `source` as they stand, comments passed over.
template <class Source>
std::array<ConfigValue, kConfigValueCount> readConfigValues(Source& source) {
  std::array<ConfigValue, kConfigValueCount> values;
  int lineNumber = 0;
  for (ConfigValue& value : values) {
    while (!source.atEnd()) {
      ++lineNumber;
      Text line = readConfigLine(source, value.end);
      if (isConfigComment(line)) continue;
      value.text = std::move(line);
      value.lineNumber = lineNumber;
      value.given = true;
      break;
    }
  }
  return values;
}

/// Bytes held in memory as a source of configuration lines; the end of the bytes is the
/// end of the text.
class ConfigBytes {
 public:
  explicit ConfigBytes(std::string_view bytes) : rest_(bytes) {}
  bool atEnd() const { return rest_.empty(); }
  Text readBytes(std::size_t n);
  bool skipIfNext(char c);

 private:
  std::string_view rest_;
};

}  // namespace pelna::maildir
