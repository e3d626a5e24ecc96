/*
 * Reads a stored message out of raw bytes and checks its header against its text.
 * readStoredMessage cuts the fixed-offset fields and the text into a StoredMessage; kludge looks
 * up one control line in that text, and addressConflict compares what it finds with the header's
 * points and zones. Nothing is kept between calls.
 */
#include "testing/stored_message.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dos/little_endian.h"

namespace pelna::testing {

namespace {

int signed16At(const std::string& b, std::size_t offset) {
  const auto value = static_cast<unsigned>(littleEndianAt(b, offset, 2));
  return value >= 0x8000 ? static_cast<int>(value) - 0x10000 : static_cast<int>(value);
}

// The field ends at its first NUL or at its full width; the caller must have checked that it lies
// inside b.
std::string textAt(const std::string& b, std::size_t offset, std::size_t width) {
  return std::string(b.c_str() + offset, strnlen(b.c_str() + offset, width));
}

// A kludge's number as such readers take it (atoi): blanks, a sign, the digits up to the
// first other byte; 0 when no digit comes.
int kludgeNumber(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  const bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  long value = 0;
  // The bound keeps value at 999999 or less, so it cannot overflow.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000; ++i) value = value * 10 + (text[i] - '0');
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

StoredMessage readStoredMessage(const std::string& bytes) {
  StoredMessage m;
  EXPECT_GE(bytes.size(), 190u) << "shorter than a stored message's header";
  if (bytes.size() < 190) return m;
  m.from = textAt(bytes, 0, 36);
  m.to = textAt(bytes, 36, 36);
  m.subject = textAt(bytes, 72, 72);
  m.date = textAt(bytes, 144, 20);
  // The order is the layout: 13 two-byte words from offset 164 end exactly at 190, where the text
  // begins.
  int* const fields[] = {&m.timesRead, &m.destNode, &m.origNode, &m.cost,    &m.origNet,
                         &m.destNet,   &m.destZone, &m.origZone, &m.destPoint, &m.origPoint,
                         &m.replyTo,   &m.attributes, &m.nextReply};
  std::size_t offset = 164;
  for (int* field : fields) {
    *field = signed16At(bytes, offset);
    offset += 2;
  }
  m.text = bytes.substr(190, bytes.find('\0', 190) - 190);
  return m;
}

std::string kludge(const StoredMessage& m, const std::string& name) {
  const std::string mark = "\x01" + name + " ";
  const std::size_t at = m.text.find(mark);
  // The mark counts only at the start of the text or right after a CR, not in the middle of a
  // line.
  if (at == std::string::npos || (at != 0 && m.text[at - 1] != '\r')) return "";
  const std::size_t start = at + mark.size();
  return m.text.substr(start, m.text.find('\r', start) - start);
}

std::string addressConflict(const StoredMessage& m) {
  std::string conflicts;
  auto check = [&](const char* what, const std::string& kludgeText, int header) {
    // An absent kludge comes as "" and reads as 0, so it conflicts with a header point of 5 but
    // not with 0.
    if (kludgeNumber(kludgeText) != header) {
      conflicts += std::string(what) + ": header " + std::to_string(header) + ", kludge \"" + kludgeText + "\"; ";
    }
  };
  check("to point", kludge(m, "TOPT"), m.destPoint);
  check("from point", kludge(m, "FMPT"), m.origPoint);
  const std::string intl = kludge(m, "INTL");
  if (intl.empty()) {
    if (m.destZone != 0 || m.origZone != 0) conflicts += "zone in the header without INTL; ";
  }
  return conflicts;
}

}  // namespace pelna::testing
