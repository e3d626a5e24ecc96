/*
 * Turns stored mail history into sparse day counts per area, a day being held as its offset from
 * the start of the range. readTraffic maps the range's passes to local days, streams their area
 * rows into slots, then merges bytes and dupes from day_link. readLinkTraffic fills the same
 * structure for one link from day_link, and leaveOutPosters subtracts matching posters from a
 * result already read. Stored counts go through countOf, which refuses negative values and
 * overflowing sums. Day lists have to be in ascending order for the merge and for the search in
 * leaveOutPosters.
 */
#include "stats/traffic_query.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "dos/text_functions.h"
#include "history/schema.h"
#include "stats/area_table.h"
#include "stats/summary.h"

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
// year, for the same sums.
constexpr const char* kAreaRows =
    "SELECT pass_id, kind, tag, received, for_you FROM area WHERE pass_id BETWEEN ?1 AND ?2";

// The start of the first and of the last pass in which an area had a message, kept for each
// kind and tag by the recorder beside its rows (area_seen).
constexpr const char* kFirstSeen =
    "SELECT p.started FROM area_seen AS s JOIN pass AS p ON p.id = s.first_pass WHERE s.tag = ?1 AND s.kind = ?2";
constexpr const char* kLastSeen =
    "SELECT p.started FROM area_seen AS s JOIN pass AS p ON p.id = s.last_pass WHERE s.tag = ?1 AND s.kind = ?2";

// A stored kind other than the netmail and overflow names counts as echo, so an unknown word does
// not fail.
AreaKind kindOf(std::string_view name) {
  if (name == history::kKindNetmail) return AreaKind::netmail;
  if (name == history::kKindOverflow) return AreaKind::overflow;
  return AreaKind::echo;
}

// Runs kFirstSeen or kLastSeen for one area and turns the pass's start into a local day; no row
// gives nullopt. The reset lets one prepared statement serve a loop of areas. SQLite holds a blob
// and a text of the same bytes to be unequal, so the bind types must agree with how the table
// stores tag and kind.
std::optional<DayNumber> seenDay(history::Statement& query, std::string_view kind, std::string_view tag) {
  query.reset();
  query.bindBlob(1, tag).bindText(2, kind);
  if (!query.step()) return std::nullopt;
  return localDayOf(query.integer(0));
}

// A count as the history holds it, taken into a running sum that must stay within 63 bits.
std::uint64_t countOf(std::int64_t stored, std::int64_t& sum) {
  if (stored < 0) throw DamagedHistory("a count of " + std::to_string(stored) + " messages");
  // The sum runs across areas and days. As no count is negative, a total for one day or area is a
  // part of this sum, so the plain additions made with the returned values cannot wrap.
  if (__builtin_add_overflow(sum, stored, &sum)) {
    throw DamagedHistory("counts whose sum passes " + std::to_string(std::numeric_limits<std::int64_t>::max()));
  }
  return static_cast<std::uint64_t>(stored);
}

// Joins a row with the last entry alone, so rows of one day must come together: (4, 2, 0) then (4,
// 3, 1) leaves day 4 with 5 messages and 1 for the user. A row with both counts zero adds no
// entry, which keeps the list sparse.
void addDay(DailyCounts& days, std::uint32_t day, std::uint64_t messages, std::uint64_t forYou) {
  if (messages == 0 && forYou == 0) return;
  if (!days.empty() && days.back().day == day) {
    days.back().messages += messages;
    days.back().forYou += forYou;
    return;
  }
  days.push_back({day, messages, forYou});
}

// Passes recorded out of the order of their days leave an area's days unordered: sorted and
// each day's counts added together.
void putInOrder(DailyCounts& days) {
  if (std::is_sorted(days.begin(), days.end(), [](const DayCount& a, const DayCount& b) { return a.day < b.day; })) {
    return;
  }
  // Sorting brings the entries of one day together, as addDay needs to join them: days 3, 1, 3
  // become 1, 3, 3 and then two entries.
  std::stable_sort(days.begin(), days.end(), [](const DayCount& a, const DayCount& b) { return a.day < b.day; });
  DailyCounts merged;
  for (const DayCount& d : days) addDay(merged, d.day, d.messages, d.forYou);
  days = std::move(merged);
  days.shrink_to_fit();
}

// The bytes and dupes of each area's days, from day_link (its days, summed over the
// links), into the days the area rows gave: the rows come in the order of their key, day
// first, so each area's come in the order of its days.
// True when the range has any row there.
bool addBytesAndDupes(history::Database& db, Traffic& traffic, const std::unordered_map<std::string, std::size_t>& slots) {
  // day_link knows an area by its id while slots is keyed by kind, NUL and tag; area_name connects
  // the two. Names without a slot are left out, and so are their rows.
  std::unordered_map<std::int64_t, std::size_t> slotOfId;
  {
    history::Statement names(db, "SELECT id, kind, tag FROM area_name");
    while (names.step()) {
      const auto found = slots.find(names.bytes(1) + '\0' + names.bytes(2));
      if (found != slots.end()) slotOfId.emplace(names.integer(0), found->second);
    }
  }
  // Collected apart, by the same index as traffic.areas, because the matching day may lie anywhere
  // in an area's list; two ascending lists can then be merged in one walk.
  std::vector<DailyCounts> extra(traffic.areas.size());
  history::Statement rows(db, "SELECT area_id, day, bytes, dupes FROM day_link WHERE day BETWEEN ?1 AND ?2");
  rows.bind(1, traffic.first).bind(2, traffic.last);
  std::int64_t byteSum = 0, dupeSum = 0;
  bool any = false;
  while (rows.step()) {
    // Set before the area is looked up: a row of an area without a slot still shows that traffic
    // was recorded in the range.
    any = true;
    const auto found = slotOfId.find(rows.integer(0));
    if (found == slotOfId.end()) continue;
    const auto day = static_cast<std::uint32_t>(rows.integer(1) - traffic.first);
    const std::uint64_t bytes = countOf(rows.integer(2), byteSum), dupes = countOf(rows.integer(3), dupeSum);
    DailyCounts& days = extra[found->second];
    if (!days.empty() && days.back().day == day) {
      days.back().bytes += bytes;
      days.back().dupes += dupes;
    } else {
      days.push_back({day, 0, 0, bytes, dupes});
    }
  }
  for (std::size_t i = 0; i < extra.size(); ++i) {
    if (extra[i].empty()) continue;
    DailyCounts& days = traffic.areas[i].days;
    DailyCounts merged;
    merged.reserve(days.size() + extra[i].size());
    std::size_t a = 0, b = 0;
    while (a < days.size() || b < extra[i].size()) {
      // With days 0 and 2 on the left and 1 and 2 on the right this takes 0, then 1, and joins
      // both entries of 2 into one. The end of the right list is tested first, so extra[i][b] is
      // read only while b is inside it.
      if (b == extra[i].size() || (a < days.size() && days[a].day < extra[i][b].day)) {
        merged.push_back(days[a++]);
      } else if (a == days.size() || extra[i][b].day < days[a].day) {
        merged.push_back(extra[i][b++]);
      } else {
        merged.push_back(days[a++]);
        merged.back().bytes += extra[i][b].bytes;
        merged.back().dupes += extra[i][b++].dupes;
      }
    }
    days = std::move(merged);
    DailyCounts().swap(extra[i]);
  }
  return any;
}

}  // namespace

bool hasTrafficTables(history::Database& db) {
  if (!history::checkForReading(db)) return false;
  history::Statement count(db,
                           "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                           "('area_name', 'poster', 'day_link', 'day_poster', 'day_origin')");
  count.step();
  // The five tables count together: with one of them absent, the traffic is taken as not recorded.
  return count.integer(0) == 5;
}

void leaveOutPosters(history::Database& db, Traffic& traffic, const std::vector<std::string>& patterns) {
  if (patterns.empty() || !hasTrafficTables(db)) return;
  // The posters that match, by id: the poster table is read once, the day rows after it.
  std::unordered_map<std::int64_t, bool> ignored;
  {
    history::Statement names(db, "SELECT id, name FROM poster");
    while (names.step()) {
      const std::string name = names.bytes(1);
      for (const std::string& p : patterns) {
        if (tagMatches(p, name)) {
          ignored.emplace(names.integer(0), true);
          break;
        }
      }
    }
  }
  if (ignored.empty()) return;
  std::unordered_map<std::string, AreaTraffic*> byKey;
  for (AreaTraffic& area : traffic.areas) {
    // The overflow area stands for the rows of several stored tags, so it has no single key to be
    // found by.
    if (area.kind == AreaKind::overflow) continue;
    byKey.emplace(std::string(kindName(area.kind)) + '\0' + (area.kind == AreaKind::netmail ? Text(history::kNetmailTag) : area.tag),
                  &area);
  }
  history::Statement rows(db,
                          "SELECT n.kind, n.tag, d.day, d.poster_id, d.messages FROM day_poster AS d "
                          "JOIN area_name AS n ON n.id = d.area_id WHERE d.day BETWEEN ?1 AND ?2");
  rows.bind(1, traffic.first).bind(2, traffic.last);
  std::int64_t sum = 0;
  while (rows.step()) {
    if (!ignored.contains(rows.integer(3))) continue;
    const std::uint64_t messages = countOf(rows.integer(4), sum);
    const auto found = byKey.find(rows.bytes(0) + '\0' + rows.bytes(1));
    if (found == byKey.end()) continue;
    DailyCounts& days = found->second->days;
    const auto place = static_cast<std::uint32_t>(rows.integer(2) - traffic.first);
    // The binary search needs the days ascending. A day without an entry has nothing to take from
    // and is passed over.
    const auto day = std::lower_bound(days.begin(), days.end(), place,
                                      [](const DayCount& d, std::uint32_t p) { return d.day < p; });
    if (day == days.end() || day->day != place) continue;
    // Clamped at zero because the counts are unsigned and would wrap: 3 messages less 2 leave 1,
    // and 3 less 5 leave 0. The count for the user is then lowered to what is left, being a part
    // of the messages.
    day->messages -= std::min(day->messages, messages);
    day->forYou = std::min(day->forYou, day->messages);
  }
  for (AreaTraffic& area : traffic.areas) {
    // An entry that still has bytes or dupes stays, with 0 messages; one with nothing left goes.
    std::erase_if(area.days, [](const DayCount& d) { return d == DayCount{d.day, 0, 0, 0, 0}; });
  }
}

Traffic readLinkTraffic(history::Database& db, DayNumber first, DayNumber last, const std::string& link) {
  Traffic traffic;
  traffic.first = first;
  traffic.last = last;
  traffic.areas.push_back({AreaKind::netmail, Text(history::kNetmailTag), {}, {}, {}});
  if (!hasTrafficTables(db)) return traffic;
  traffic.trafficRecorded = true;
  std::unordered_map<std::int64_t, std::size_t> slotOfId;
  // Parallel to traffic.areas, it keeps the stored kind, as the slots after the first are all
  // marked echo. Both lists must grow together, since the last loop reads them by one index.
  std::vector<std::pair<std::string, std::string>> kindAndTag;
  kindAndTag.emplace_back(std::string(history::kKindNetmail), std::string(history::kNetmailTag));
  {
    history::Statement names(db, "SELECT id, kind, tag FROM area_name");
    while (names.step()) {
      if (names.bytes(1) == history::kKindNetmail) {
        slotOfId.emplace(names.integer(0), 0);
        continue;
      }
      slotOfId.emplace(names.integer(0), traffic.areas.size());
      traffic.areas.push_back({AreaKind::echo, names.bytes(2), {}, {}, {}});
      kindAndTag.emplace_back(names.bytes(1), names.bytes(2));
    }
  }
  history::Statement rows(db,
                          "SELECT zone, net, node, point, day, area_id, messages, bytes, dupes FROM day_link "
                          "WHERE day BETWEEN ?1 AND ?2");
  rows.bind(1, first).bind(2, last);
  std::int64_t messageSum = 0, byteSum = 0, dupeSum = 0;
  while (rows.step()) {
    std::string address = std::to_string(rows.integer(0)) + ":" + std::to_string(rows.integer(1)) + "/" +
                          std::to_string(rows.integer(2));
    // The point is written when it is not 0, and link must be spelled the same way: 2:5020/1 finds
    // point 0, while 2:5020/1.0 finds nothing.
    if (rows.integer(3) != 0) address += "." + std::to_string(rows.integer(3));
    if (address != link) continue;
    const auto found = slotOfId.find(rows.integer(5));
    if (found == slotOfId.end()) continue;
    const auto day = static_cast<std::uint32_t>(rows.integer(4) - first);
    const std::uint64_t messages = countOf(rows.integer(6), messageSum);
    const std::uint64_t bytes = countOf(rows.integer(7), byteSum), dupes = countOf(rows.integer(8), dupeSum);
    DailyCounts& days = traffic.areas[found->second].days;
    if (!days.empty() && days.back().day == day) {
      days.back().messages += messages;
      days.back().bytes += bytes;
      days.back().dupes += dupes;
    } else {
      days.push_back({day, messages, 0, bytes, dupes});
    }
  }
  // Only the areas the link brought mail of, each with its first and last day.
  std::vector<AreaTraffic> kept;
  history::Statement firstSeen(db, kFirstSeen), lastSeen(db, kLastSeen);
  for (std::size_t i = 0; i < traffic.areas.size(); ++i) {
    AreaTraffic& area = traffic.areas[i];
    if (i != 0 && area.days.empty()) continue;
    // These days come from area_seen and span the whole history, whichever link brought the mail.
    area.firstSeen = seenDay(firstSeen, kindAndTag[i].first, kindAndTag[i].second);
    area.lastSeen = seenDay(lastSeen, kindAndTag[i].first, kindAndTag[i].second);
    putInOrder(area.days);
    kept.push_back(std::move(area));
  }
  traffic.areas = std::move(kept);
  return traffic;
}

std::vector<std::optional<DayNumber>> lastSeenOfTags(history::Database& db, const std::vector<Text>& tags) {
  std::vector<std::optional<DayNumber>> seen(tags.size());
  if (tags.empty() || !history::checkForReading(db)) return seen;
  std::unordered_map<std::string, std::size_t> wanted;
  for (std::size_t i = 0; i < tags.size(); ++i) wanted.emplace(upperCase(tags[i]), i);
  history::Statement rows(db,
                          "SELECT s.tag, p.started FROM area_seen AS s JOIN pass AS p ON p.id = s.last_pass "
                          "WHERE s.kind = ?1");
  rows.bindText(1, history::kKindEcho);
  while (rows.step()) {
    const auto found = wanted.find(upperCase(rows.bytes(0)));
    if (found == wanted.end()) continue;
    const DayNumber day = localDayOf(rows.integer(1));
    std::optional<DayNumber>& slot = seen[found->second];
    // Stored spellings that differ in case, such as Linux and LINUX, reach one slot; the latest of
    // their days is kept whatever order the rows come in.
    if (!slot || day > *slot) slot = day;
  }
  return seen;
}

Traffic readTraffic(history::Database& db, DayNumber first, DayNumber last) {
  Traffic traffic;
  traffic.first = first;
  traffic.last = last;
  // Each area is found by its kind and tag bytes as stored (kind, NUL, tag); the overflow
  // rows of every tag count as one area.
  std::unordered_map<std::string, std::size_t> slots;
  std::optional<std::size_t> overflowSlot;
  // Makes a new area and returns its index. It does not look in slots, so it is called for a key
  // that has no slot yet. Overflow keys after the first get the index the first one made.
  const auto slotFor = [&](std::string_view kindText, std::string_view tag) -> std::size_t {
    const AreaKind kind = kindOf(kindText);
    if (kind == AreaKind::overflow && overflowSlot) return *overflowSlot;
    traffic.areas.push_back({kind, kind == AreaKind::overflow ? Text() : Text(tag), {}, {}, {}});
    if (kind == AreaKind::overflow) overflowSlot = traffic.areas.size() - 1;
    return traffic.areas.size() - 1;
  };
  std::string storedKey = std::string(history::kKindNetmail) + '\0' + std::string(history::kNetmailTag);
  slots.emplace(storedKey, slotFor(history::kKindNetmail, history::kNetmailTag));

  if (history::checkForReading(db)) {
    std::unordered_map<std::int64_t, std::uint32_t> dayOfPass;
    // With no pass found these stay 0 and -1, and BETWEEN 0 AND -1 matches no row.
    std::int64_t lowestId = 0, highestId = -1;
    history::Statement passes(db, kPassDays);
    passes.bind(1, localDayStart(first)).bind(2, localDayStart(last + 1));
    while (passes.step()) {
      const std::int64_t id = passes.integer(0);
      // The query shifts the start by the zone before dividing. Three hours west of UTC,
      // 1798074000 becomes 1798063200, and divided by 86400 that is day 20810, where UTC would
      // give 20811.
      const DayNumber day = passes.integer(1);
      // Guards the unsigned offset below, which would wrap to a huge value for a day before first.
      if (day < first || day > last) continue;
      dayOfPass.emplace(id, static_cast<std::uint32_t>(day - first));
      // The first pass kept sets the lower bound; a minimum taken with the initial 0 would stay 0
      // for positive ids and read the table from its start.
      lowestId = dayOfPass.size() == 1 ? id : std::min(lowestId, id);
      highestId = std::max(highestId, id);
    }
    history::Statement rows(db, kAreaRows);
    rows.bind(1, lowestId).bind(2, highestId);
    std::int64_t passId = -1;
    std::optional<std::uint32_t> dayIndex;
    std::int64_t messageSum = 0, forYouSum = 0;
    while (rows.step()) {
      if (rows.integer(0) != passId) {
        passId = rows.integer(0);
        const auto found = dayOfPass.find(passId);
        dayIndex = found == dayOfPass.end() ? std::nullopt : std::optional(found->second);
      }
      if (!dayIndex) continue;  // a pass recorded among them but started outside the range
      const std::uint64_t messages = countOf(rows.integer(3), messageSum);
      const std::uint64_t forYou = countOf(rows.integer(4), forYouSum);
      storedKey = rows.bytes(1);
      storedKey += '\0';
      storedKey += rows.bytes(2);
      auto slot = slots.find(storedKey);
      if (slot == slots.end()) slot = slots.emplace(storedKey, slotFor(rows.bytes(1), rows.bytes(2))).first;
      addDay(traffic.areas[slot->second].days, *dayIndex, messages, forYou);
    }
    history::Statement firstSeen(db, kFirstSeen), lastSeen(db, kLastSeen);
    // Several overflow keys can lead to one area, so the earliest first day and the latest last
    // day are kept. Netmail is in slots from the outset and is asked for even when the range has
    // no pass.
    for (const auto& [key, index] : slots) {
      AreaTraffic& area = traffic.areas[index];
      const std::string_view kindText = std::string_view(key).substr(0, key.find('\0'));
      const std::string_view tag = std::string_view(key).substr(key.find('\0') + 1);
      const auto from = seenDay(firstSeen, kindText, tag), to = seenDay(lastSeen, kindText, tag);
      if (from && (!area.firstSeen || *from < *area.firstSeen)) area.firstSeen = from;
      if (to && (!area.lastSeen || *to > *area.lastSeen)) area.lastSeen = to;
    }
  }
  for (AreaTraffic& area : traffic.areas) putInOrder(area.days);
  // hasTrafficTables has to come first, as a version 1 file has no day_link to query. The indices
  // in slots hold until the areas are sorted, and the merge needs the day lists in order, so this
  // belongs between the two steps.
  traffic.trafficRecorded = hasTrafficTables(db) && addBytesAndDupes(db, traffic, slots);
  std::sort(traffic.areas.begin(), traffic.areas.end(), [](const AreaTraffic& a, const AreaTraffic& b) {
    return std::tie(a.kind, a.tag) < std::tie(b.kind, b.tag);
  });
  return traffic;
}

}  // namespace pelna
