/*
 * Writes one self-contained HTML page: the table of areas with totals, its chart, and then the
 * optional views of links, posters and nets. Everything goes onto the stream in page order, so the
 * order of the calls is the order of the page. Rows of areas and the total share writeCells, while
 * the other tables fill their own cells and share writeSpark. Links and posters are recast as a
 * Traffic so that the chart code for areas can draw them as well.
 */
#include "stats/html_page.h"

#include <cstdio>

#include "stats/area_table.h"
#include "stats/sparkline.h"
#include "stats/svg_chart.h"
#include "stats/tag_text.h"
#include "stats/text_grid.h"

namespace pelna {

namespace {

// white-space:pre keeps runs of blanks in names and sparklines, which HTML would otherwise fold
// into one.
constexpr const char* kStyle =
    "body{font-family:'DejaVu Sans',Verdana,sans-serif;margin:2em;color:#222}"
    "table{border-collapse:collapse;margin-bottom:2em}"
    "th,td{padding:.2em .6em;border-bottom:1px solid #ddd;white-space:pre}"
    "td.n{text-align:right}th{text-align:left;border-bottom:2px solid #888}"
    "tfoot td{font-weight:bold;border-top:2px solid #888}"
    ".spark{font-family:'DejaVu Sans Mono',monospace;letter-spacing:-.05em}";

std::string rate(double perDay) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", perDay);
  return text;
}

// A day that is not known shows as "-", so the cell is not left empty as it is in the total row.
std::string seen(const std::optional<DayNumber>& day) { return day ? isoDate(*day) : "-"; }

// The cells of a row after the name, its sparkline written straight out.
void writeCells(std::ostream& out, const AreaSummary& s, const std::string& name, const DailyCounts& daily,
                std::size_t days, bool traffic) {
  // The total belongs to no single area, so its pointer is null and must be tested before
  // firstSeen or lastSeen is read.
  const bool total = s.area == nullptr;
  // The name goes out as it is; the caller has to escape it first.
  out << "<td>" << name << "</td><td class=\"n\">" << s.messages << "</td><td class=\"n\">" << rate(s.perDay)
      << "</td><td class=\"n\">" << s.recent << "</td><td class=\"n\">" << s.forYou << "</td>";
  // These two cells depend on the same flag as their headings in writeHtmlPage; if the two
  // differed, the columns after them would shift.
  if (traffic) out << "<td class=\"n\">" << s.bytes << "</td><td class=\"n\">" << s.dupes << "</td>";
  out << "<td>"
      << (total ? "" : seen(s.area->firstSeen)) << "</td><td>" << (total ? "" : seen(s.area->lastSeen))
      << "</td><td class=\"spark\">";
  LineWriter spark(out);
  // The scale is the row's own busiest day, so bars can be compared within a row but not between
  // rows.
  writeSparkline(spark, daily, 0, days, busiestDay(daily), Terminal::utf8);
  // The closing tag goes through the same writer as the bars, which keeps it behind them.
  spark.text("</td>");
}

void writeSpark(std::ostream& out, const DailyCounts& daily, std::size_t days) {
  out << "<td class=\"spark\">";
  LineWriter spark(out);
  writeSparkline(spark, daily, 0, days, busiestDay(daily), Terminal::utf8);
  spark.text("</td>");
}

void writeLinks(std::ostream& out, const Traffic& traffic, const std::vector<LinkTraffic>& links, int top,
                ChartAxis axis) {
  out << "<h2>Enlaces</h2>\n<table id=\"links\">\n<thead><tr><th>Enlace</th><th>Mensajes</th><th>Bytes</th>"
         "<th>Dupes</th><th>Areas</th><th>Primero</th><th>Ultimo</th><th>Diario</th></tr></thead>\n<tbody>\n";
  for (const LinkTraffic& l : links) {
    out << "<tr><td>" << xmlText(l.address) << "</td><td class=\"n\">" << l.messages << "</td><td class=\"n\">"
        << l.bytes << "</td><td class=\"n\">" << l.dupes << "</td><td class=\"n\">" << l.areas << "</td><td>"
        << seen(l.firstSeen) << "</td><td>" << seen(l.lastSeen) << "</td>";
    writeSpark(out, l.days, traffic.dayCount());
    out << "</tr>\n";
  }
  out << "</tbody>\n</table>\n";
  // `series` is a named variable because the summaries point to their areas, and it has to live
  // until the chart is written.
  const Traffic series = asChartSeries(traffic, links);
  writeSvgChart(out, series, summarize(series), top, axis, false, "links-");
}

void writeSenders(std::ostream& out, const Traffic& traffic, const std::vector<Sender>& senders, bool posters, int top,
                  ChartAxis axis) {
  out << "<h2>" << (posters ? "Remitentes" : "Redes de origen") << "</h2>\n<table id=\""
      << (posters ? "posters" : "nets") << "\">\n<thead><tr><th>" << (posters ? "Remitente" : "Red")
      << "</th><th>Mensajes</th><th>Areas</th><th>Diario</th></tr></thead>\n<tbody>\n";
  for (const Sender& s : senders) {
    // xmlText comes last, so that whatever shownTag returns is escaped for HTML.
    out << "<tr><td>" << xmlText(shownTag(s.name)) << "</td><td class=\"n\">" << s.messages << "</td><td class=\"n\">"
        << s.areas << "</td>";
    writeSpark(out, s.days, traffic.dayCount());
    out << "</tr>\n";
  }
  out << "</tbody>\n</table>\n";
  // The table of nets gets no chart.
  if (!posters) return;
  const Traffic series = asChartSeries(traffic, senders);
  writeSvgChart(out, series, summarize(series), top, axis, false, "posters-");
}

}  // namespace

void writeHtmlPage(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, int top,
                   ChartAxis axis, const PageViews& views) {
  // Escaped once here for both places it is used, the title element and the heading.
  const std::string title = xmlText(rangeTitle(traffic));
  const std::size_t days = traffic.dayCount();
  out << "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n";
  // The policy lets the page load nothing, and allows inline styles because the style sheet is
  // written into the page. A script, image or font added later would be blocked until this line
  // allows it.
  out << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n";
  out << "<title>pelna-stats: " << title << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n";
  out << "<h1>" << title << "</h1>\n";
  // The headings must keep the order in which writeCells writes: eight columns, or ten when
  // traffic is recorded.
  out << "<table id=\"areas\">\n<thead><tr><th>Area</th><th>Mensajes</th><th>Por dia</th><th>7 dias</th>"
         "<th>Para ti</th>"
      << (traffic.trafficRecorded ? "<th>Bytes</th><th>Dupes</th>" : "")
      << "<th>Primero</th><th>Ultimo</th><th>Diario</th></tr></thead>\n<tbody>\n";
  for (const AreaSummary& s : rows) {
    out << "<tr>";
    writeCells(out, s, xmlText(shownTag(areaName(*s.area))), s.area->days, days, traffic.trafficRecorded);
    out << "</tr>\n";
  }
  out << "</tbody>\n<tfoot><tr>";
  // The total and its count cover the rows passed in, not all areas of the traffic, so a filtered
  // table adds up to what it shows.
  writeCells(out, totalOf(rows, days), "Total (" + std::to_string(rows.size()) + ")", dailyTotal(rows), days,
             traffic.trafficRecorded);
  out << "</tr></tfoot>\n</table>\n";
  writeSvgChart(out, traffic, rows, top, axis, false);
  // A null pointer means the view was not asked for; an empty list is left out too, heading
  // included.
  if (views.links != nullptr && !views.links->empty()) writeLinks(out, traffic, *views.links, top, axis);
  if (views.posters != nullptr && !views.posters->empty()) writeSenders(out, traffic, *views.posters, true, top, axis);
  if (views.nets != nullptr && !views.nets->empty()) writeSenders(out, traffic, *views.nets, false, top, axis);
  out << "</body>\n</html>\n";
}

}  // namespace pelna
