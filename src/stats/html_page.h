#pragma once
// One self-contained HTML page: the table of the areas and the chart, nothing loaded from
// elsewhere, every text escaped.

#include <ostream>
#include <vector>

#include "stats/summary.h"
#include "stats/svg_chart.h"
#include "stats/traffic.h"

namespace pelna {

/// Writes the page (UTF-8) for `rows` onto `out`, its chart with `top` areas of their own
/// and the messages axis `axis`; tags cut as tables cut them.
void writeHtmlPage(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, int top,
                   ChartAxis axis = ChartAxis::automatic);

}  // namespace pelna
