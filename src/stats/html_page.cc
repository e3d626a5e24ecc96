/*
 * Builds the whole page as one string: head with inline style, a table with one row per area and a
 * totals row in the footer, then the SVG chart. Body and footer rows share cells(), which tells
 * the total by its null area. The names, the title and the sparklines are ready-made markup when
 * they are joined in, so escaping happens where each text enters.
 */
#include "stats/html_page.h"

#include <cstdio>

#include "stats/area_table.h"
#include "stats/sparkline.h"
#include "stats/svg_chart.h"
#include "stats/tag_text.h"

namespace pelna {

namespace {

constexpr const char* kStyle =
    "body{font-family:'DejaVu Sans',Verdana,sans-serif;margin:2em;color:#222}"
    "table{border-collapse:collapse;margin-bottom:2em}"
    "th,td{padding:.2em .6em;border-bottom:1px solid #ddd;white-space:pre}"
    "td.n{text-align:right}th{text-align:left;border-bottom:2px solid #888}"
    "tfoot td{font-weight:bold;border-top:2px solid #888}"
    ".spark{font-family:'DejaVu Sans Mono',monospace;letter-spacing:-.05em}";

// One decimal: 12 messages in 7 days, 1.714 a day, shows as 1.7.
std::string rate(double perDay) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", perDay);
  return text;
}

std::string seen(const std::optional<DayNumber>& day) { return day ? isoDate(*day) : "-"; }

// `name` and `spark` go in as they are, so the caller escapes whatever could hold markup. The
// total has no area behind it and leaves the first and last day blank, while an area without such
// a day shows "-".
std::string cells(const AreaSummary& s, const std::string& name, const std::string& spark) {
  const bool total = s.area == nullptr;
  return "<td>" + name + "</td><td class=\"n\">" + std::to_string(s.messages) + "</td><td class=\"n\">" +
         rate(s.perDay) + "</td><td class=\"n\">" + std::to_string(s.recent) + "</td><td class=\"n\">" +
         std::to_string(s.forYou) + "</td><td>" + (total ? "" : seen(s.area->firstSeen)) + "</td><td>" +
         (total ? "" : seen(s.area->lastSeen)) + "</td><td class=\"spark\">" + spark + "</td>";
}

}  // namespace

std::string htmlPage(const Traffic& traffic, const std::vector<AreaSummary>& rows, int top) {
  const std::string title = xmlText(rangeTitle(traffic));
  std::string page = "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n";
  // The policy forbids scripts and every load from elsewhere; inline styles need their own
  // permission, or the style block below would be ignored.
  page += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n";
  page += "<title>pelna-stats: " + title + "</title>\n<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
  page += "<h1>" + title + "</h1>\n";
  page += "<table id=\"areas\">\n<thead><tr><th>Area</th><th>Mensajes</th><th>Por dia</th><th>7 dias</th>"
          "<th>Para ti</th><th>Primero</th><th>Ultimo</th><th>Diario</th></tr></thead>\n<tbody>\n";
  for (const AreaSummary& s : rows) {
    page += "<tr>" + cells(s, xmlText(areaName(*s.area)), sparkline(s.area->messages, Terminal::utf8)) + "</tr>\n";
  }
  // The footer's figures and sparkline are computed from the same `rows` as the body, so a
  // filtered table gets the total of what it shows.
  page += "</tbody>\n<tfoot><tr>" +
          cells(totalOf(rows, traffic.dayCount()), "Total (" + std::to_string(rows.size()) + ")",
                sparkline(dailyTotal(rows, traffic.dayCount()), Terminal::utf8)) +
          "</tr></tfoot>\n</table>\n";
  std::string chart = svgChart(traffic, rows, top);
  // Drops all that precedes the svg tag. Were the tag not found, find would give npos and the
  // chart would end up empty.
  chart.erase(0, chart.find("<svg"));  // inline: no XML declaration
  page += chart;
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace pelna
