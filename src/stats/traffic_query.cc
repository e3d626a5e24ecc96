#include "stats/traffic_query.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "history/schema.h"

namespace pelna {

namespace {

// The passes of the range (through pass_by_time), each with its local day: the day of its
// start in the process's TZ.
constexpr const char* kPassDays =
    "SELECT id, CAST(strftime('%s', started, 'unixepoch', 'localtime') AS INTEGER) / 86400 "
    "FROM pass WHERE started >= ?1 AND started < ?2";
// The area rows of those passes' ids, in the order of the area table's key: read straight
// through, not sought pass by pass. They are summed into each area's days as they come; a
// GROUP BY would have SQLite sort every row first, several times the whole time over a
// year, for the same sums in the same memory.
constexpr const char* kAreaRows =
    "SELECT pass_id, kind, tag, received, for_you FROM area WHERE pass_id BETWEEN ?1 AND ?2";

// The start of the first and of the last pass in which an area had a message; pass ids
// grow as passes are recorded, and area_by_tag keeps each tag's rows in pass order.
constexpr const char* kFirstSeen =
    "SELECT p.started FROM area AS a JOIN pass AS p ON p.id = a.pass_id "
    "WHERE a.tag = ?1 AND a.kind = ?2 AND a.received > 0 ORDER BY a.pass_id LIMIT 1";
constexpr const char* kLastSeen =
    "SELECT p.started FROM area AS a JOIN pass AS p ON p.id = a.pass_id "
    "WHERE a.tag = ?1 AND a.kind = ?2 AND a.received > 0 ORDER BY a.pass_id DESC LIMIT 1";

AreaKind kindOf(const std::string& name) {
  if (name == history::kKindNetmail) return AreaKind::netmail;
  if (name == history::kKindOverflow) return AreaKind::overflow;
  return AreaKind::echo;
}

std::optional<DayNumber> seenDay(history::Statement& query, const std::string& kind, const std::string& tag) {
  query.reset();
  query.bindBlob(1, tag).bindText(2, kind);
  if (!query.step()) return std::nullopt;
  return localDayOf(query.integer(0));
}

// The overflow rows of every tag count as one area; every other area is its kind and tag.
using AreaKey = std::pair<AreaKind, std::string>;

}  // namespace

Traffic readTraffic(history::Database& db, DayNumber first, DayNumber last) {
  Traffic traffic;
  traffic.first = first;
  traffic.last = last;
  const std::size_t days = traffic.dayCount();
  std::map<AreaKey, AreaTraffic> areas;
  std::map<AreaKey, std::set<std::pair<std::string, std::string>>> stored;  // kind and tag as in the file
  const auto areaFor = [&](const AreaKey& key) -> AreaTraffic& {
    AreaTraffic& area = areas[key];
    if (area.messages.empty()) {
      area.kind = key.first;
      area.tag = key.second;
      area.messages.assign(days, 0);
      area.forYou.assign(days, 0);
    }
    return area;
  };
  areaFor({AreaKind::netmail, std::string(history::kNetmailTag)});
  stored[{AreaKind::netmail, std::string(history::kNetmailTag)}].insert(
      {std::string(history::kKindNetmail), std::string(history::kNetmailTag)});

  if (history::checkForReading(db)) {
    std::unordered_map<std::int64_t, DayNumber> dayOfPass;
    std::int64_t lowestId = 0, highestId = -1;
    history::Statement passes(db, kPassDays);
    passes.bind(1, localDayStart(first)).bind(2, localDayStart(last + 1));
    while (passes.step()) {
      const std::int64_t id = passes.integer(0);
      const DayNumber day = passes.integer(1);
      if (day < first || day > last) continue;
      dayOfPass.emplace(id, day);
      lowestId = dayOfPass.size() == 1 ? id : std::min(lowestId, id);
      highestId = std::max(highestId, id);
    }
    // Rows come pass by pass, so each area is met again and again: its slot is found by the
    // kind and tag bytes as stored.
    std::unordered_map<std::string, AreaTraffic*> slots;
    history::Statement rows(db, kAreaRows);
    rows.bind(1, lowestId).bind(2, highestId);
    std::int64_t passId = -1;
    std::optional<std::size_t> dayIndex;
    std::string storedKey;
    while (rows.step()) {
      if (rows.integer(0) != passId) {
        passId = rows.integer(0);
        const auto found = dayOfPass.find(passId);
        dayIndex = found == dayOfPass.end() ? std::nullopt : std::optional(static_cast<std::size_t>(found->second - first));
      }
      if (!dayIndex) continue;  // a pass recorded among them but started outside the range
      storedKey = rows.bytes(1);
      storedKey += '\0';
      storedKey += rows.bytes(2);
      auto slot = slots.find(storedKey);
      if (slot == slots.end()) {
        const std::string kindText = rows.bytes(1), tag = rows.bytes(2);
        const AreaKind kind = kindOf(kindText);
        const AreaKey key{kind, kind == AreaKind::overflow ? std::string() : tag};
        stored[key].insert({kindText, tag});
        slot = slots.emplace(storedKey, &areaFor(key)).first;
      }
      slot->second->messages[*dayIndex] += static_cast<std::uint64_t>(rows.integer(3));
      slot->second->forYou[*dayIndex] += static_cast<std::uint64_t>(rows.integer(4));
    }
    history::Statement firstSeen(db, kFirstSeen), lastSeen(db, kLastSeen);
    for (auto& [key, area] : areas) {
      for (const auto& [kindText, tag] : stored[key]) {
        const auto from = seenDay(firstSeen, kindText, tag), to = seenDay(lastSeen, kindText, tag);
        if (from && (!area.firstSeen || *from < *area.firstSeen)) area.firstSeen = from;
        if (to && (!area.lastSeen || *to > *area.lastSeen)) area.lastSeen = to;
      }
    }
  }
  for (auto& [key, area] : areas) traffic.areas.push_back(std::move(area));
  return traffic;
}

}  // namespace pelna
