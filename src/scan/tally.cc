#include "scan/tally.h"

namespace pelna {

AreaTable::AreaTable() : rows(kLastRow + 1) {}

void tallyNetmail(AreaTable& table, float forUserFlag) {
  table.rows[0].received += 1;
  table.rows[0].forUser += forUserFlag;
}

void tallyArea(AreaTable& table, const Text& areaTag, float forUserFlag) {
  // The index answers exactly what a scan of rows 1 to areaCount in order would find first.
  const auto found = table.firstRowOf.find(areaTag);
  if (found != table.firstRowOf.end()) {
    AreaRow& row = table.rows[found->second];
    row.received += 1;
    row.forUser += forUserFlag;
    return;
  }
  if (table.areaCount < AreaTable::kLastRow) {
    const int at = ++table.areaCount;
    table.rows[at] = AreaRow{areaTag, 1, forUserFlag};
    table.firstRowOf.emplace(areaTag, at);
    return;
  }
  AreaRow& last = table.rows[AreaTable::kLastRow];
  if (last.name == kOverflowName) return;
  const auto own = table.firstRowOf.find(last.name);
  if (own != table.firstRowOf.end() && own->second == AreaTable::kLastRow) {
    table.firstRowOf.erase(own);
  }
  last.name = kOverflowName;
  table.firstRowOf.emplace(last.name, AreaTable::kLastRow);
}

}  // namespace pelna
