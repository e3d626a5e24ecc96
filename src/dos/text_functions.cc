/*
 * Cuts, searches, fills and upper-cases byte texts. Callers count positions from 1, and the code
 * moves them to 0-based offsets only after refusing bad arguments, because a negative number would
 * turn into a huge size_t.
 */
#include "dos/text_functions.h"

#include <cstring>

#include "dos/failure.h"

namespace pelna {

Text firstChars(std::string_view t, long n) {
  if (n < 0) raiseFailure(kIllegalFunctionCall, "firstChars");
  return Text(t.substr(0, static_cast<std::size_t>(n)));
}

Text lastChars(std::string_view t, long n) {
  if (n < 0) raiseFailure(kIllegalFunctionCall, "lastChars");
  const auto k = static_cast<std::size_t>(n);
  // Comparing first keeps t.size() - k from wrapping when more bytes are asked for than exist.
  return k >= t.size() ? Text(t) : Text(t.substr(t.size() - k));
}

Text middleChars(std::string_view t, long p, long n) {
  if (p < 1 || n < 0) raiseFailure(kIllegalFunctionCall, "middleChars");
  const auto start = static_cast<std::size_t>(p - 1);
  // substr throws for a start beyond the end, so such a position is answered here with an empty
  // text.
  if (start >= t.size()) return Text();
  return Text(t.substr(start, static_cast<std::size_t>(n)));
}

long findText(std::string_view t, std::string_view pattern, long start) {
  if (start < 1) raiseFailure(kIllegalFunctionCall, "findText");
  if (t.empty()) return 0;
  const auto from = static_cast<std::size_t>(start - 1);
  if (pattern.empty()) return from < t.size() ? start : 0;
  // The pattern must fit in what remains, which also puts `last`, the final place a match can
  // begin, at or after the first p.
  if (from >= t.size() || pattern.size() > t.size() - from) return 0;
  // memchr for the first byte, then a compare: the plain scan is far slower on long texts.
  const char* base = t.data();
  const char* p = base + from;
  const char* last = base + (t.size() - pattern.size());
  while (p <= last) {
    p = static_cast<const char*>(std::memchr(p, pattern[0], static_cast<std::size_t>(last - p) + 1));
    if (p == nullptr) return 0;
    if (std::memcmp(p + 1, pattern.data() + 1, pattern.size() - 1) == 0) return p - base + 1;
    ++p;
  }
  return 0;
}

Text repeatChar(long n, int c) {
  if (n < 0) raiseFailure(kIllegalFunctionCall, "repeatChar");
  // A count past the text limit fails with 5, just as a negative one does.
  if (static_cast<std::size_t>(n) > kTextLimit) raiseFailure(kIllegalFunctionCall, "repeatChar");
  return Text(static_cast<std::size_t>(n), static_cast<char>(c & 0xFF));
}

Text upperCase(std::string_view t) {
  Text out(t);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace pelna
