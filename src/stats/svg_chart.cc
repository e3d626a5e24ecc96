/*
 * Turns area summaries into one SVG of stacked daily bars, with a heading, axes and a legend.
 * writeSvgChart first has seriesOf pick the areas and fold the rest into one series, then adds the
 * days of those series up into one stacked list. The axis kind and its top come from that list,
 * and the marks and the bars are both placed by the resulting scale. Bars and legend walk the
 * series in the same order, busiest area first. The series point into the caller's rows and
 * traffic, and their tags are escaped once, in seriesOf, and written as they stand afterwards.
 */
#include "stats/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "stats/area_table.h"
#include "stats/summary.h"
#include "stats/tag_text.h"

namespace pelna {

namespace {

// Pixels. The plot runs from y 44 down to 344, and at the least width it is 900 - 64 - 24 = 812
// across; the legend's first line starts at 344 + 36 = 380.
constexpr int kLeft = 64, kRight = 24, kTop = 44, kPlotHeight = 300, kAxisBelow = 36, kLegendLine = 20;
constexpr int kLeastWidth = 900;
constexpr double kCharWidth = 7.5;  // of the 12-pixel legend text, generously
constexpr const char* kFont = "DejaVu Sans, Verdana, sans-serif";
// The palette of the echo areas; the netmail's red and the others' grey are in none of it.
constexpr const char* kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b", "#e377c2",
                                    "#bcbd22", "#17becf", "#393b79", "#637939", "#8c6d31", "#7b4173",
                                    "#3182bd", "#e6550d", "#31a354", "#756bb1"};
constexpr const char* kNetmailColour = "#d62728";
constexpr const char* kOthersColour = "#9e9e9e";

// For an area, daily points at the days its traffic owns; for the others it points at summed in
// the same object. Copying or moving such a Series by itself leaves daily on the old object, while
// moving the whole vector keeps its elements in place.
struct Series {
  std::string label;  // escaped UTF-8, the tag cut as tables cut it
  // Characters shown, not bytes: escapes and UTF-8 make label longer than what the reader sees.
  std::size_t labelLength = 0;
  std::string title;  // escaped UTF-8, the tag whole
  const DailyCounts* daily = nullptr;
  std::uint64_t total = 0;
  const char* colour = kOthersColour;
  DailyCounts summed;  // the days of the others, added up
};

std::vector<const AreaSummary*> byMessages(const std::vector<AreaSummary>& rows) {
  std::vector<const AreaSummary*> order;
  for (const AreaSummary& s : rows) order.push_back(&s);
  // Stable, so areas with equal counts keep the order of the rows and the same input gives the
  // same chart.
  std::stable_sort(order.begin(), order.end(),
                   [](const AreaSummary* a, const AreaSummary* b) { return a->messages > b->messages; });
  return order;
}

std::vector<Series> seriesOf(const std::vector<AreaSummary>& rows, int top) {
  const std::vector<const AreaSummary*> order = byMessages(rows);
  // With 7 rows and a top of 5, five areas get a series and the other 2 are summed; with 5 rows or
  // fewer there is no series of others.
  const std::size_t own = std::min(order.size(), static_cast<std::size_t>(top));
  std::vector<Series> series;
  series.reserve(own + 1);
  for (std::size_t i = 0; i < own; ++i) {
    const Text name = areaName(*order[i]->area);
    const Text shown = shownTag(name);
    // The length is taken from the CP437 text, where a byte is a character, before xmlText expands
    // it. The colour is hashed from the whole name, not the cut one.
    series.push_back({xmlText(shown), shown.size(), xmlText(name), &order[i]->area->days, order[i]->messages,
                      areaColour(order[i]->area->kind, name), {}});
  }
  if (order.size() > own) {
    Series others;
    const std::size_t rest = order.size() - own;
    others.label = "otras " + std::to_string(rest) + (rest == 1 ? " \xC3\xA1rea" : " \xC3\xA1reas");
    // The accented letter takes two bytes in UTF-8, so the characters are one fewer than the
    // bytes.
    others.labelLength = others.label.size() - 1;
    others.title = others.label;
    std::vector<const DailyCounts*> theirs;
    for (std::size_t i = own; i < order.size(); ++i) {
      theirs.push_back(&order[i]->area->days);
      others.total += order[i]->messages;
    }
    others.summed = dailyTotal(theirs);
    series.push_back(std::move(others));
    // Set only after the move, when summed has its final address; a pointer taken from the local
    // would dangle once this block ends.
    series.back().daily = &series.back().summed;
  }
  return series;
}

std::string number(double v) {
  char text[32];
  // Two decimals are always printed, so stripping zeros stops at the point at the latest: 72.10
  // becomes 72.1, and 100.00 becomes 100 without losing its own zeros.
  std::snprintf(text, sizeof text, "%.2f", v);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// A step of 1, 2 or 5 times a power of ten that cuts 0..highest into at most five parts.
std::uint64_t tickStep(std::uint64_t highest) {
  // For 16, a step of 1 reaches 5, 2 reaches 10 and 5 reaches 25, so the step is 5. For 60 the
  // first round fails at 25, then 10 reaches 50 and 20 reaches 100, so it is 20. Zero gives 1.
  std::uint64_t power = 1;
  for (;;) {
    for (const std::uint64_t m : {1, 2, 5}) {
      if (highest <= m * power * 5) return m * power;
    }
    power *= 10;
  }
}

struct ChartSize {
  int width = 0;
  int height = 0;
};

ChartSize sizeFor(const std::vector<Series>& series) {
  std::size_t longest = 0;
  // The 3 is for the blank and the two brackets the legend puts around the total.
  for (const Series& s : series) longest = std::max(longest, s.labelLength + 3 + std::to_string(s.total).size());
  const int legendWidth = kLeft + 24 + static_cast<int>(std::ceil(static_cast<double>(longest) * kCharWidth)) + kRight;
  // One legend line is reserved even when there are no series.
  const int height = kTop + kPlotHeight + kAxisBelow + kLegendLine * static_cast<int>(std::max<std::size_t>(1, series.size())) + 12;
  return {std::max(kLeastWidth, legendWidth), height};
}

// The scale of the messages axis: where a count stands, and the counts it marks.
struct Scale {
  bool logarithmic = false;
  std::uint64_t top = 1;   // the count at the top of the plot
  std::uint64_t step = 1;  // linear: between marks
  double share(double v) const {
    // Adding 1 puts a count of 0 at the foot of the axis, since zero has no logarithm. With a top
    // of 100, a count of 9 stands at 1 / 2.004, about half the height. Both forms divide by a
    // value taken from top, so top must be above 0.
    return logarithmic ? std::log10(1 + v) / std::log10(1 + static_cast<double>(top)) : v / static_cast<double>(top);
  }
  // Calls `each` with every count the axis marks, lowest first.
  template <typename Each>
  void forEachMark(Each each) const {
    if (logarithmic) {
      each(std::uint64_t{0});
      for (std::uint64_t v = 1;; v *= 10) {
        each(v);
        // Leaves before the next multiplication, which would overflow after 10^19.
        if (v >= top) break;
      }
    } else {
      // The last mark falls on top itself, because scaleFor makes top a multiple of step.
      for (std::uint64_t v = 0; v <= top; v += step) each(v);
    }
  }
};

Scale scaleFor(std::uint64_t highest, bool logarithmic) {
  Scale scale;
  scale.logarithmic = logarithmic;
  if (logarithmic) {
    // Up to the power of ten at or above the busiest day (10^19 is the last of 64 bits).
    scale.top = 10;
    while (scale.top < highest && scale.top <= UINT64_MAX / 10) scale.top *= 10;
  } else {
    scale.step = tickStep(highest);
    // Rounds up to a whole step: 16 with a step of 5 gives 20 / 5 * 5 = 20.
    scale.top = (highest + scale.step - 1) / scale.step * scale.step;
  }
  return scale;
}

}  // namespace

const char* areaColour(AreaKind kind, const Text& name) {
  if (kind == AreaKind::netmail) return kNetmailColour;
  // FNV-1a over the bytes: the same tag the same colour, whatever else a chart shows.
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    // Without the cast, a byte above 0x7F would be sign-extended where char is signed, and the
    // colour would depend on the platform.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  // Sixteen colours, so different tags may share one. Adding, removing or moving a palette entry
  // changes the colours of existing areas.
  return kColours[hash % std::size(kColours)];
}

bool wantsLogAxis(const DailyCounts& days) {
  std::vector<std::uint64_t> counts;
  counts.reserve(days.size());
  for (const DayCount& d : days) {
    if (d.messages > 0) counts.push_back(d.messages);
  }
  // A single day with mail is its own median and can't stand out.
  if (counts.size() < 2) return false;
  const std::uint64_t highest = *std::max_element(counts.begin(), counts.end());
  auto middle = counts.begin() + static_cast<std::ptrdiff_t>(counts.size() / 2);
  std::nth_element(counts.begin(), middle, counts.end());
  double median = static_cast<double>(*middle);
  // nth_element leaves the lower half before middle, unsorted, so its largest value is the other
  // middle one. For 1, 2, 4, 100 the median is (4 + 2) / 2 = 3, and 100 passes 20 * 3 = 60.
  if (counts.size() % 2 == 0) median = (median + static_cast<double>(*std::max_element(counts.begin(), middle))) / 2;
  return static_cast<double>(highest) > static_cast<double>(kLogAxisRatio) * median;
}

void writeSvgChart(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, int top,
                   ChartAxis axis, bool standalone, const std::string& idPrefix) {
  // The range needs at least one day, as the plot width is divided by this number.
  const std::size_t days = traffic.dayCount();
  const std::vector<Series> series = seriesOf(rows, top);
  const ChartSize size = sizeFor(series);
  const int plotWidth = size.width - kLeft - kRight;
  const double dayWidth = static_cast<double>(plotWidth) / static_cast<double>(days);
  // In a long range a day can be narrower than a pixel; bars then stay 1 wide and overlap their
  // neighbours rather than fade out.
  const double barWidth = std::max(1.0, dayWidth * 0.8);

  std::vector<const DailyCounts*> everySeries;
  for (const Series& s : series) everySeries.push_back(s.daily);
  const DailyCounts stacked = dailyTotal(everySeries);
  // At least 1, so that a chart without messages still has a scale with a top above 0.
  const std::uint64_t highest = std::max<std::uint64_t>(1, busiestDay(stacked));
  const bool logarithmic = axis == ChartAxis::logarithmic || wantsLogAxis(stacked);
  const Scale scale = scaleFor(highest, logarithmic);
  // SVG counts y downwards, so a share of 0 lands on 344 and a share of 1 on 44.
  const auto yOf = [&](double v) { return kTop + kPlotHeight - scale.share(v) * kPlotHeight; };
  const int plotBottom = kTop + kPlotHeight;

  std::string svg;
  // Written out piece by piece: the bars of a long range are many.
  const auto flush = [&] {
    out << svg;
    svg.clear();
  };
  // An XML declaration may only stand at the very start of a document, hence nothing is appended
  // before it.
  if (standalone) svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(size.width) +
         "\" height=\"" + std::to_string(size.height) + "\" viewBox=\"0 0 " + std::to_string(size.width) + " " +
         std::to_string(size.height) + "\" font-family=\"" + kFont + "\" font-size=\"12\">\n";
  // The literal is split before the a, which would otherwise be read as one more hex digit of the
  // escape.
  const std::string title = "Mensajes por d\xC3\xAD" "a, del " + isoDate(traffic.first) + " al " + isoDate(traffic.last) +
                            (logarithmic ? " (escala logar\xC3\xADtmica)" : "");
  svg += "<title>" + title + "</title>\n";
  svg += "<rect id=\"" + idPrefix + "background\" x=\"0\" y=\"0\" width=\"" + std::to_string(size.width) + "\" height=\"" +
         std::to_string(size.height) + "\" fill=\"#ffffff\"/>\n";
  svg += "<text id=\"" + idPrefix + "heading\" x=\"" + std::to_string(kLeft) + "\" y=\"24\" font-size=\"15\" font-weight=\"bold\">" +
         title + "</text>\n";

  svg += "<g id=\"" + idPrefix + "y-axis\" stroke=\"#cccccc\" stroke-width=\"1\">\n";
  scale.forEachMark([&](std::uint64_t v) {
    const std::string y = number(yOf(static_cast<double>(v)));
    svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + y + "\" x2=\"" + std::to_string(kLeft + plotWidth) +
           "\" y2=\"" + y + "\"/>\n";
    // The 4 pixels lower the baseline so that the digits sit centred on their line; stroke is
    // switched off because the group's stroke would outline them.
    svg += "<text x=\"" + std::to_string(kLeft - 8) + "\" y=\"" + number(yOf(static_cast<double>(v)) + 4) +
           "\" text-anchor=\"end\" stroke=\"none\" fill=\"#333333\">" + std::to_string(v) + "</text>\n";
  });
  svg += "</g>\n";

  svg += "<g id=\"" + idPrefix + "bars\">\n";
  // What the series before have stacked on each day of `stacked`.
  std::vector<std::uint64_t> below(stacked.size(), 0);
  // Earlier series lie lower in the stack, so the busiest area stands on the axis.
  for (std::size_t i = 0; i < series.size(); ++i) {
    const Series& s = series[i];
    svg += "<g id=\"" + idPrefix + "series-" + std::to_string(i + 1) + "\" fill=\"" + s.colour + "\">\n";
    svg += "<title>" + s.title + "</title>\n";
    std::size_t at = 0;
    // Both lists run in day order, so at only moves forward. The walk needs an entry in stacked
    // for each day on which a series has messages; below is indexed by that entry's place, not by
    // the day.
    for (const DayCount& day : *s.daily) {
      if (day.messages == 0) continue;
      while (stacked[at].day < day.day) ++at;
      const std::size_t d = day.day;
      const double y0 = yOf(static_cast<double>(below[at]));
      // Both edges are scaled from running totals, not from the day's own count. On a logarithmic
      // axis with a top of 100, 9 messages at the bottom fill about half the plot and 90 more on
      // top of them fill about the other half.
      const double y1 = yOf(static_cast<double>(below[at] + day.messages));
      below[at] += day.messages;
      // The offset centres the bar in its day: with 10 days on 812 pixels a day is 81.2, the bar
      // 64.96, and the first starts at 64 + 8.12. It turns negative when the bar is wider than the
      // day.
      svg += "<rect x=\"" + number(kLeft + static_cast<double>(d) * dayWidth + (dayWidth - barWidth) / 2) +
             "\" y=\"" + number(y1) + "\" width=\"" + number(barWidth) + "\" height=\"" + number(y0 - y1) + "\"/>\n";
      if (svg.size() > 65536) flush();
    }
    svg += "</g>\n";
  }
  svg += "</g>\n";

  svg += "<g id=\"" + idPrefix + "x-axis\" fill=\"#333333\">\n";
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(plotBottom) + "\" x2=\"" +
         std::to_string(kLeft + plotWidth) + "\" y2=\"" + std::to_string(plotBottom) +
         "\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
  // Rounded up, so there are at most eight dates: 10 days label every 2nd day and 200 days every
  // 25th.
  const std::size_t labelEvery = std::max<std::size_t>(1, (days + 7) / 8);
  for (std::size_t d = 0; d < days; d += labelEvery) {
    const std::string x = number(kLeft + (static_cast<double>(d) + 0.5) * dayWidth);
    svg += "<line x1=\"" + x + "\" y1=\"" + std::to_string(plotBottom) + "\" x2=\"" + x + "\" y2=\"" +
           std::to_string(plotBottom + 5) + "\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
    svg += "<text x=\"" + x + "\" y=\"" + std::to_string(plotBottom + 20) + "\" text-anchor=\"middle\">" +
           isoDate(traffic.first + static_cast<DayNumber>(d)) + "</text>\n";
  }
  svg += "</g>\n";

  svg += "<g id=\"" + idPrefix + "legend\">\n";
  for (std::size_t i = 0; i < series.size(); ++i) {
    const Series& s = series[i];
    const int y = plotBottom + kAxisBelow + kLegendLine * static_cast<int>(i);
    svg += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(y) + "\" width=\"14\" height=\"14\" fill=\"" +
           s.colour + "\"/>\n";
    // Preserving space keeps runs of blanks in a tag from collapsing.
    svg += "<text x=\"" + std::to_string(kLeft + 22) + "\" y=\"" + std::to_string(y + 12) + "\" xml:space=\"preserve\">" +
           s.label + " (" + std::to_string(s.total) + ")</text>\n";
  }
  svg += "</g>\n";
  svg += "</svg>\n";
  flush();
}

}  // namespace pelna
