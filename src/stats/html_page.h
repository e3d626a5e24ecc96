#pragma once
// One self-contained HTML page: the table of the areas and the chart, nothing loaded from
// elsewhere, every text escaped.

#include <ostream>
#include <vector>

#include "stats/summary.h"
#include "stats/svg_chart.h"
#include "stats/traffic_views.h"
#include "stats/traffic.h"

namespace pelna {

/// The traffic tables' views a page shows after the areas, each with its chart (none when
/// null or empty).
struct PageViews {
  const std::vector<LinkTraffic>* links = nullptr;
  const std::vector<Sender>* posters = nullptr;
  const std::vector<Sender>* nets = nullptr;
};

/// Writes the page (UTF-8) for `rows` onto `out`, its chart with `top` areas of their own
/// and the messages axis `axis`, then the tables of `views` with the charts of the links and
/// the posters; tags and names cut as tables cut them.
void writeHtmlPage(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, int top,
                   ChartAxis axis = ChartAxis::automatic, const PageViews& views = {});

}  // namespace pelna
