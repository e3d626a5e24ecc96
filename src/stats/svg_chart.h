#pragma once
// The chart of daily messages per area: stacked bars for the busiest areas and the rest as
// one, with axes, dates and a legend; plain SVG 1.1, no script, nothing from outside.

#include <ostream>
#include <vector>

#include "stats/summary.h"
#include "stats/traffic.h"

namespace pelna {

/// Writes the SVG document (UTF-8) onto `out`: the `top` areas of `rows` with the most
/// messages, each its own colour, and the others summed as one; tags escaped, cut in the
/// legend as tables cut them and whole in each series' title. Without `standalone`, no
/// XML declaration (for a page that holds it).
void writeSvgChart(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, int top,
                   bool standalone = true);

}  // namespace pelna
