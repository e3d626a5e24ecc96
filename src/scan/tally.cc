#include "scan/tally.h"

namespace pelna {

namespace {

std::uint64_t nameHash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

std::size_t AreaIndex::slotOf(std::string_view name, std::uint64_t hash) const {
  std::size_t i = hash & (kSlots - 1);
  std::size_t freeSlot = kSlots;
  for (;; i = (i + 1) & (kSlots - 1)) {
    const Slot& s = slots_[i];
    if (s.row == 0) return freeSlot != kSlots ? freeSlot : i;
    if (s.row < 0) {
      if (freeSlot == kSlots) freeSlot = i;
    } else if (s.hash == hash && rows_[static_cast<std::size_t>(s.row)].name == name) {
      return i;
    }
  }
}

int AreaIndex::find(std::string_view name) const {
  const std::uint64_t hash = nameHash(name);
  for (std::size_t i = hash & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
    const Slot& s = slots_[i];
    if (s.row == 0) return 0;
    if (s.row > 0 && s.hash == hash && rows_[static_cast<std::size_t>(s.row)].name == name) return s.row;
  }
}

void AreaIndex::add(int row) {
  const std::string_view name = rows_[static_cast<std::size_t>(row)].name;
  const std::uint64_t hash = nameHash(name);
  Slot& s = slots_[slotOf(name, hash)];
  if (s.row > 0) return;
  s = Slot{hash, row};
}

void AreaIndex::removeIfOwn(int row) {
  const std::string_view name = rows_[static_cast<std::size_t>(row)].name;
  Slot& s = slots_[slotOf(name, nameHash(name))];
  if (s.row == row) s.row = -1;
}

void tallyNetmail(AreaTable& table, float forUserFlag) {
  table.rows[0].received += 1;
  table.rows[0].forUser += forUserFlag;
}

void tallyArea(AreaTable& table, const Text& areaTag, float forUserFlag) {
  // The index answers exactly what a scan of rows 1 to areaCount in order would find first.
  if (const int found = table.firstRowOf.find(areaTag)) {
    AreaRow& row = table.rows[static_cast<std::size_t>(found)];
    row.received += 1;
    row.forUser += forUserFlag;
    return;
  }
  if (table.areaCount < AreaTable::kLastRow) {
    const int at = ++table.areaCount;
    table.rows[static_cast<std::size_t>(at)] = AreaRow{areaTag, 1, forUserFlag};
    table.firstRowOf.add(at);
    return;
  }
  AreaRow& last = table.rows[AreaTable::kLastRow];
  if (last.name == kOverflowName) return;
  table.firstRowOf.removeIfOwn(AreaTable::kLastRow);
  last.name = kOverflowName;
  table.firstRowOf.add(AreaTable::kLastRow);
}

}  // namespace pelna
