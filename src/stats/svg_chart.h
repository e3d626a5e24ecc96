#pragma once
// The chart of daily messages per area: stacked bars for the busiest areas and the rest as
// one, with axes, dates and a legend; plain SVG 1.1, no script, nothing from outside.

#include <string>
#include <vector>

#include "stats/summary.h"
#include "stats/traffic.h"

namespace pelna {

/// The SVG document (UTF-8): the `top` areas of `rows` with the most messages, each its own
/// colour, and the others summed as one; tags whole and escaped.
std::string svgChart(const Traffic& traffic, const std::vector<AreaSummary>& rows, int top);

}  // namespace pelna
