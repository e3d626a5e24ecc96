#include "scan/tally.h"

#include <algorithm>

namespace pelna {

namespace {

std::uint64_t nameHash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

std::size_t AreaIndex::slotOf(const std::vector<AreaRow>& rows, std::string_view name, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.row < 0 || (s.hash == hash && rows[static_cast<std::size_t>(s.row)].name == name)) return i;
  }
}

int AreaIndex::find(const std::vector<AreaRow>& rows, std::string_view name) const {
  if (slots_.empty()) return -1;
  return slots_[slotOf(rows, name, nameHash(name))].row;
}

// Four slots or more for each name. The entries go into the new slots in the order they
// were entered (their rows'), so no entry's search passes through the slot of one entered
// after it, as before.
void AreaIndex::grow() {
  std::vector<Slot> entries;
  for (const Slot& s : slots_) {
    if (s.row >= 0) entries.push_back(s);
  }
  std::sort(entries.begin(), entries.end(), [](const Slot& a, const Slot& b) { return a.row < b.row; });
  slots_.assign(std::max(kFewestSlots, 2 * slots_.size()), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& e : entries) {
    std::size_t i = e.hash & mask;
    while (slots_[i].row >= 0) i = (i + 1) & mask;
    slots_[i] = e;
  }
}

void AreaIndex::add(const std::vector<AreaRow>& rows, int row) {
  if (4 * (entered_ + 1) > slots_.size()) grow();
  const std::string_view name = rows[static_cast<std::size_t>(row)].name;
  const std::uint64_t hash = nameHash(name);
  Slot& s = slots_[slotOf(rows, name, hash)];
  if (s.row < 0) {
    s = Slot{hash, row};
    ++entered_;
  }
}

void AreaIndex::removeLastIfOwn(const std::vector<AreaRow>& rows, int row) {
  if (slots_.empty()) return;
  const std::string_view name = rows[static_cast<std::size_t>(row)].name;
  Slot& s = slots_[slotOf(rows, name, nameHash(name))];
  if (s.row == row) {
    s = Slot{};
    --entered_;
  }
}

void tallyNetmail(AreaTable& table, bool forUser) {
  table.netmail.received += 1;
  table.netmail.forUser += forUser ? 1 : 0;
}

int tallyAreaCounts(AreaTable& table, const Text& areaTag, Count received, Count forUser) {
  // The index answers exactly what a scan of the rows in order would find first.
  if (const int found = table.firstRowOf.find(table.areas, areaTag); found >= 0) {
    AreaRow& row = table.areas[static_cast<std::size_t>(found)];
    row.received += received;
    row.forUser += forUser;
    return found;
  }
  if (table.areas.size() < AreaTable::kMostAreas) {
    table.areas.push_back(AreaRow{areaTag, received, forUser});
    const int added = static_cast<int>(table.areas.size() - 1);
    table.firstRowOf.add(table.areas, added);
    return added;
  }
  // Full: the last row is renamed once, keeping its counts, and this area counts nowhere.
  const int lastRow = static_cast<int>(AreaTable::kMostAreas - 1);
  AreaRow& last = table.areas.back();
  if (last.name == kOverflowName) return -1;
  table.firstRowOf.removeLastIfOwn(table.areas, lastRow);
  table.overflowedTag = last.name;
  last.name = kOverflowName;
  table.firstRowOf.add(table.areas, lastRow);
  return -1;
}

int tallyArea(AreaTable& table, const Text& areaTag, bool forUser) {
  return tallyAreaCounts(table, areaTag, 1, forUser ? 1 : 0);
}

bool roomBeforeLastRow(const AreaTable& table, std::size_t newAreas) {
  return table.areas.size() + newAreas < AreaTable::kMostAreas;
}

}  // namespace pelna
