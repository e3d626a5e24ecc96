#include "report/report_table.h"

#include "dos/cp437.h"
#include "dos/number_text.h"
#include "dos/text_functions.h"

namespace pelna {

namespace {

Text padTo(const Text& t, long width) {
  return joinText(t, repeatChar(width - static_cast<long>(t.size()), ' '));
}

// The totals line's pieces, as they are written.
struct TotalsPieces {
  Text count, countFill, received, receivedFill, forUser;
};

TotalsPieces totalsPieces(std::size_t rowCount, float totalReceived, float totalForUser) {
  TotalsPieces p;
  const Text rows = numberText(static_cast<float>(rowCount));
  p.count = lastChars(rows, static_cast<long>(rows.size()) - 1);
  p.countFill = repeatChar(15 - static_cast<long>(rows.size()), ' ');
  p.received = numberText(totalReceived);
  p.receivedFill = repeatChar(21 - static_cast<long>(p.received.size()), ' ');
  p.forUser = numberText(totalForUser);
  return p;
}

// One line to the screen or the file: a write per piece, the last one with the line end.
template <typename Output>
void putLine(Output& out, const std::vector<Text>& pieces) {
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) out.writeText(pieces[i]);
  out.writeLine(pieces.back());
}

// One line to the screen, then the same line into the file.
void bothLine(Screen& screen, FileSlot& file, const std::vector<Text>& pieces) {
  putLine(screen, pieces);
  putLine(file, pieces);
}

}  // namespace

Text areaRowLine(const AreaRow& row) {
  Text line = padTo(firstChars(row.name, 13), 13);
  line += "-";
  line += padTo(numberText(row.received.real()), 20);
  line += "-";
  line += numberText(row.forUser.real());
  return line;
}

Text totalsLine(std::size_t rowCount, float totalReceived, float totalForUser) {
  const TotalsPieces p = totalsPieces(rowCount, totalReceived, totalForUser);
  return p.count + p.countFill + p.received + p.receivedFill + p.forUser;
}

void writeReportTable(Screen& screen, FileSlot& file, const Text& userName, const AreaTable& areas) {
  const std::vector<Text> head{kTableHead, userName};
  const std::vector<Text> rule{kTableRule, repeatChar(static_cast<long>(userName.size()), '-')};
  putLine(screen, head);
  putLine(screen, rule);
  putLine(file, head);
  putLine(file, rule);

  // The totals are single-precision sums, as the report has always added them.
  float totalReceived = 0, totalForUser = 0;
  // The screen shows a tag's every byte as its CP437 glyph; in the message a control byte
  // becomes '?', so that no tag a remote sends makes a line of the table a kludge.
  const auto row = [&](const AreaRow& r) {
    totalReceived += r.received.real();
    totalForUser += r.forUser.real();
    const Text line = areaRowLine(r);
    putLine(screen, std::vector<Text>{line});
    putLine(file, std::vector<Text>{plainCp437(line)});
  };
  row(areas.netmail);
  for (const AreaRow& area : areas.areas) row(area);
  bothLine(screen, file, rule);
  const TotalsPieces p = totalsPieces(1 + areas.areas.size(), totalReceived, totalForUser);
  bothLine(screen, file, {p.count, p.countFill, p.received, p.receivedFill, p.forUser});
}

}  // namespace pelna
