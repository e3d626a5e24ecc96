#pragma once
// The chart of daily messages per area: stacked bars for the busiest areas and the rest as
// one, with axes, dates and a legend; plain SVG 1.1, no script, nothing from outside.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "dos/text.h"
#include "stats/summary.h"
#include "stats/traffic.h"

namespace pelna {

/// How the chart's messages axis runs.
enum class ChartAxis {
  automatic,    ///< linear, unless the busiest day passes kLogAxisRatio times the median day
  logarithmic,  ///< always logarithmic (--log)
};

/// The busiest day, beside the median of the days with mail, past which a chart's axis is
/// logarithmic by itself.
inline constexpr std::uint64_t kLogAxisRatio = 20;

/// The colour (#rrggbb) of an area in every chart and page: the netmail's own, else one of a
/// fixed palette chosen by a hash of the name's bytes, so it never follows the area's rank.
const char* areaColour(AreaKind kind, const Text& name);
/// True when the busiest of `days` passes kLogAxisRatio times the median of those with mail.
bool wantsLogAxis(const DailyCounts& days);

/// Writes the SVG document (UTF-8) onto `out`: the `top` areas of `rows` with the most
/// messages, each in its areaColour, and the others summed as one; tags escaped, cut in the
/// legend as tables cut them and whole in each series' title. Without `standalone`, no
/// XML declaration (for a page that holds it); `idPrefix` goes before each id (bars,
/// legend, ...), so that the charts of one page keep theirs apart.
void writeSvgChart(std::ostream& out, const Traffic& traffic, const std::vector<AreaSummary>& rows, int top,
                   ChartAxis axis = ChartAxis::automatic, bool standalone = true, const std::string& idPrefix = "");

}  // namespace pelna
