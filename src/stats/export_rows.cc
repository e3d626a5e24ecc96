/*
 * Writes the figures and the silent areas as CSV or JSON, straight onto the stream. For the
 * figures, eachRow joins areas and periods into one Row at a time and hands it to the writer's
 * lambda, so both formats carry the same rows in the same order. Names are turned from CP437 into
 * UTF-8 before csvField or jsonString escapes them.
 */
#include "stats/export_rows.h"

#include <cstdio>
#include <string_view>

#include "dos/cp437.h"
#include "stats/area_table.h"

namespace pelna {

namespace {

struct Row {
  std::string period;
  std::string area;  // UTF-8
  std::string_view kind;
  std::uint64_t messages = 0;
  std::uint64_t forYou = 0;
  std::uint64_t bytes = 0;
  std::uint64_t dupes = 0;
};

// Gives a row for every period of the range, also where the area had no mail, so the count is
// areas times periods. The periods come in rising order, and the cursor is made anew for each area
// because it moves forward through the days. It is given the offset of each period's last day: the
// weeks of 2026-12-17 to 2027-01-05 give 3, 10, 17 and 19.
template <typename Each>
void eachRow(const Traffic& traffic, const std::vector<AreaSummary>& rows, PeriodKind kind, Each each) {
  for (const AreaSummary& s : rows) {
    const std::string area = cp437ToUtf8(areaName(*s.area));
    PeriodCursor cursor(s.area->days);
    forEachPeriod(kind, traffic.first, traffic.last, [&](const DayRange& p) {
      const DayCount sum = cursor.takeUpTo(static_cast<std::size_t>(p.last - traffic.first));
      each(Row{periodName(kind, p), area, history::kindName(s.area->kind), sum.messages, sum.forYou, sum.bytes, sum.dupes});
    });
  }
}

const char* byName(PeriodKind kind) {
  return kind == PeriodKind::day ? "day" : kind == PeriodKind::week ? "week" : "month";
}

}  // namespace

// A field that a spreadsheet takes as text: one that starts with =, +, -, @, a tab or a CR
// (a formula to a spreadsheet) gets a ' in front; quoted when it holds a comma, a quote, a
// line end or a blank at either end.
std::string csvField(const std::string& raw) {
  // The empty test comes first because front() needs a character. The ' goes on before the quoting
  // is decided, so =A,B ends up as "'=A,B".
  const bool formula = !raw.empty() && std::string_view("=+-@\t\r").find(raw.front()) != std::string_view::npos;
  const std::string text = formula ? "'" + raw : raw;
  const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos ||
                      (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quoted) return text;
  std::string out = "\"";
  // A quote inside a quoted field is written twice, as CSV readers expect.
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, the bytes of a UTF-8 character are negative and would pass for control
    // characters below 0x20.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void writeCsv(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, PeriodKind kind) {
  out << "period,area,kind,messages,for_you,bytes,dupes\n";
  eachRow(traffic, rows, kind, [&](const Row& r) {
    out << r.period << ',' << csvField(r.area) << ',' << r.kind << ',' << r.messages << ',' << r.forYou << ','
        << r.bytes << ',' << r.dupes << '\n';
  });
}

void writeJson(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, PeriodKind kind) {
  out << "{\"from\": \"" << isoDate(traffic.first) << "\", \"to\": \"" << isoDate(traffic.last) << "\", \"by\": \""
      << byName(kind) << "\", \"rows\": [";
  // The separator goes before a row, not after it, since JSON allows no comma after the last one
  // and the callback cannot tell which that is.
  bool first = true;
  eachRow(traffic, rows, kind, [&](const Row& r) {
    out << (first ? "\n" : ",\n") << "  {\"period\": \"" << r.period << "\", \"area\": " << jsonString(r.area)
        << ", \"kind\": \"" << r.kind << "\", \"messages\": " << r.messages << ", \"for_you\": " << r.forYou
        << ", \"bytes\": " << r.bytes << ", \"dupes\": " << r.dupes << "}";
    first = false;
  });
  // With no rows the array closes on the same line, as "rows": [].
  out << (first ? "]}\n" : "\n]}\n");
}

void writeSilentCsv(std::ostream& out, const std::vector<SilentArea>& areas) {
  out << "area,last_seen\n";
  for (const SilentArea& a : areas) {
    out << csvField(cp437ToUtf8(a.tag)) << ',' << (a.lastSeen ? isoDate(*a.lastSeen) : "") << '\n';
  }
}

void writeSilentJson(std::ostream& out, const Traffic& traffic, const std::vector<SilentArea>& areas,
                     std::size_t listed) {
  out << "{\"from\": \"" << isoDate(traffic.first) << "\", \"to\": \"" << isoDate(traffic.last)
      << "\", \"listed\": " << listed << ", \"rows\": [";
  bool first = true;
  for (const SilentArea& a : areas) {
    // A date is put in quotes here, while null stands bare, so a reader can tell "never" from a
    // text.
    out << (first ? "\n" : ",\n") << "  {\"area\": " << jsonString(cp437ToUtf8(a.tag)) << ", \"last_seen\": "
        << (a.lastSeen ? "\"" + isoDate(*a.lastSeen) + "\"" : std::string("null")) << "}";
    first = false;
  }
  out << (first ? "]}\n" : "\n]}\n");
}

}  // namespace pelna
