#include "scan/tally.h"

namespace pelna {

namespace {

std::uint64_t nameHash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

std::size_t AreaIndex::slotOf(const std::vector<AreaRow>& rows, std::string_view name, std::uint64_t hash) const {
  for (std::size_t i = hash & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
    const Slot& s = slots_[i];
    if (s.row < 0 || (s.hash == hash && rows[static_cast<std::size_t>(s.row)].name == name)) return i;
  }
}

int AreaIndex::find(const std::vector<AreaRow>& rows, std::string_view name) const {
  return slots_[slotOf(rows, name, nameHash(name))].row;
}

void AreaIndex::add(const std::vector<AreaRow>& rows, int row) {
  const std::string_view name = rows[static_cast<std::size_t>(row)].name;
  const std::uint64_t hash = nameHash(name);
  Slot& s = slots_[slotOf(rows, name, hash)];
  if (s.row < 0) s = Slot{hash, row};
}

void AreaIndex::removeLastIfOwn(const std::vector<AreaRow>& rows, int row) {
  const std::string_view name = rows[static_cast<std::size_t>(row)].name;
  Slot& s = slots_[slotOf(rows, name, nameHash(name))];
  if (s.row == row) s = Slot{};
}

void tallyNetmail(AreaTable& table, bool forUser) {
  table.netmail.received += 1;
  table.netmail.forUser += forUser ? 1 : 0;
}

void tallyAreaCounts(AreaTable& table, const Text& areaTag, Count received, Count forUser) {
  // The index answers exactly what a scan of the rows in order would find first.
  if (const int found = table.firstRowOf.find(table.areas, areaTag); found >= 0) {
    AreaRow& row = table.areas[static_cast<std::size_t>(found)];
    row.received += received;
    row.forUser += forUser;
    return;
  }
  if (table.areas.size() < AreaTable::kMostAreas) {
    table.areas.push_back(AreaRow{areaTag, received, forUser});
    table.firstRowOf.add(table.areas, static_cast<int>(table.areas.size() - 1));
    return;
  }
  // Full: the last row is renamed once, keeping its counts, and this area counts nowhere.
  const int lastRow = static_cast<int>(AreaTable::kMostAreas - 1);
  AreaRow& last = table.areas.back();
  if (last.name == kOverflowName) return;
  table.firstRowOf.removeLastIfOwn(table.areas, lastRow);
  table.overflowedTag = last.name;
  last.name = kOverflowName;
  table.firstRowOf.add(table.areas, lastRow);
}

void tallyArea(AreaTable& table, const Text& areaTag, bool forUser) {
  tallyAreaCounts(table, areaTag, 1, forUser ? 1 : 0);
}

bool roomBeforeLastRow(const AreaTable& table, std::size_t newAreas) {
  return table.areas.size() + newAreas < AreaTable::kMostAreas;
}

}  // namespace pelna
