#include "stats/traffic_query.h"

#include <map>
#include <set>
#include <utility>

#include "history/schema.h"

namespace pelna {

namespace {

// Each pass of the range with its local day (the day of its start in the process's TZ),
// worked out once per pass; then the area rows of those passes summed per area and day.
constexpr const char* kDailySums = R"sql(
WITH day_of_pass(id, day) AS MATERIALIZED (
  SELECT id, CAST(strftime('%s', started, 'unixepoch', 'localtime') AS INTEGER) / 86400
  FROM pass WHERE started >= ?1 AND started < ?2
)
SELECT a.kind, a.tag, d.day, SUM(a.received), SUM(a.for_you)
FROM day_of_pass AS d JOIN area AS a ON a.pass_id = d.id
GROUP BY a.kind, a.tag, d.day
)sql";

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
    history::Statement sums(db, kDailySums);
    sums.bind(1, localDayStart(first)).bind(2, localDayStart(last + 1));
    while (sums.step()) {
      const std::string kindText = sums.bytes(0), tag = sums.bytes(1);
      const AreaKind kind = kindOf(kindText);
      const AreaKey key{kind, kind == AreaKind::overflow ? std::string() : tag};
      const DayNumber day = sums.integer(2);
      if (day < first || day > last) continue;
      AreaTraffic& area = areaFor(key);
      const auto i = static_cast<std::size_t>(day - first);
      area.messages[i] += static_cast<std::uint64_t>(sums.integer(3));
      area.forYou[i] += static_cast<std::uint64_t>(sums.integer(4));
      stored[key].insert({kindText, tag});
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
