/*
 * Grows texts within kTextLimit, testing the size before changing anything, so a refused append
 * leaves the target text as it was.
 */
#include "dos/text.h"

#include "dos/failure.h"

namespace pelna {

void appendText(Text& t, std::string_view piece) {
  if (t.size() + piece.size() > kTextLimit) raiseFailure(kIllegalFunctionCall, "text longer than 32767 bytes");
  t.append(piece);
}

void appendByte(Text& t, char byte) {
  if (t.size() >= kTextLimit) raiseFailure(kIllegalFunctionCall, "text longer than 32767 bytes");
  t.push_back(byte);
}

Text joinText(std::string_view a, std::string_view b) {
  Text t(a);
  appendText(t, b);
  return t;
}

}  // namespace pelna
