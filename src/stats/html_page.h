#pragma once
// One self-contained HTML page: the table of the areas and the chart, nothing loaded from
// elsewhere, every text escaped.

#include <string>
#include <vector>

#include "stats/summary.h"
#include "stats/traffic.h"

namespace pelna {

/// The page (UTF-8) for `rows`, its chart with `top` areas of their own.
std::string htmlPage(const Traffic& traffic, const std::vector<AreaSummary>& rows, int top);

}  // namespace pelna
