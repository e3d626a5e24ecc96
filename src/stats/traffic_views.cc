/*
 * Builds the per-link and per-sender views of a range and writes them as text tables, CSV, JSON or
 * chart series. The readers stream the day tables, keep rows of the areas the pattern chooses, sum
 * them per link or sender and return the list with the most messages first. The writers take that
 * list as it stands and neither sort nor query. A Traffic passed as range supplies the dates, and
 * to the tables the number of days as well. Without the traffic tables the readers return an empty
 * list.
 */
#include "stats/traffic_views.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "dos/cp437.h"
#include "stats/area_table.h"
#include "stats/export_rows.h"
#include "stats/sparkline.h"
#include "stats/summary.h"
#include "stats/text_grid.h"
#include "stats/traffic_query.h"

namespace pelna {

namespace {

// The ids of the areas the pattern chooses, read once from area_name.
std::unordered_set<std::int64_t> chosenAreas(history::Database& db, const std::string& pattern) {
  std::unordered_set<std::int64_t> ids;
  history::Statement names(db, "SELECT id, tag FROM area_name");
  while (names.step()) {
    if (tagMatches(pattern, names.bytes(1))) ids.insert(names.integer(0));
  }
  return ids;
}

// A count as the history holds it: never negative, never past 63 bits in a sum.
std::uint64_t counted(std::int64_t stored, std::int64_t& sum) {
  if (stored < 0) throw DamagedHistory("a count of " + std::to_string(stored));
  // The sum runs over a whole query, so the total of one link or sender, being a part of it,
  // cannot wrap either.
  if (__builtin_add_overflow(sum, stored, &sum)) throw DamagedHistory("counts whose sum passes 2^63 - 1");
  return static_cast<std::uint64_t>(stored);
}

// Joins rows of one day when they follow each other, so callers must read the table day by day. A
// row without messages leaves no entry here; readLinks adds its bytes and dupes to the link's
// totals separately.
void addDay(DailyCounts& days, std::uint32_t day, std::uint64_t messages) {
  if (messages == 0) return;
  if (!days.empty() && days.back().day == day) {
    days.back().messages += messages;
  } else {
    days.push_back({day, messages, 0});
  }
}

using Address = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;

// Point 0 is left out: 2:5020/1 for the node itself, 2:5020/1.3 for its point 3.
Text addressText(const Address& a) {
  Text text = std::to_string(std::get<0>(a)) + ":" + std::to_string(std::get<1>(a)) + "/" + std::to_string(std::get<2>(a));
  if (std::get<3>(a) != 0) text += "." + std::to_string(std::get<3>(a));
  return text;
}

std::string seen(const std::optional<DayNumber>& day) { return day ? isoDate(*day) : "-"; }

Text rangeOf(const Traffic& range) {
  const std::size_t days = range.dayCount();
  return "del " + isoDate(range.first) + " al " + isoDate(range.last) + " (" + std::to_string(days) +
         (days == 1 ? " dia)" : " dias)");
}

}  // namespace

std::vector<LinkTraffic> readLinks(history::Database& db, DayNumber first, DayNumber last, const std::string& areaPattern,
                                   const std::string& link) {
  std::vector<LinkTraffic> links;
  if (!hasTrafficTables(db)) return links;
  const std::unordered_set<std::int64_t> areas = chosenAreas(db, areaPattern);
  std::map<Address, std::size_t> slots;
  // slots gives a link's index in both links and areasOf, which grow together. That holds until
  // links is sorted, so the area counts and the first and last days are filled in before.
  std::vector<std::unordered_set<std::int64_t>> areasOf;
  std::int64_t messageSum = 0, byteSum = 0, dupeSum = 0;
  // In the order of the table's key, day first: each link's days come in order.
  history::Statement rows(db,
                          "SELECT zone, net, node, point, day, area_id, messages, bytes, dupes FROM day_link "
                          "WHERE day BETWEEN ?1 AND ?2");
  rows.bind(1, first).bind(2, last);
  while (rows.step()) {
    // Filtering before a slot is made keeps out a link whose rows in the range all belong to other
    // areas.
    if (!areas.contains(rows.integer(5))) continue;
    const Address address{rows.integer(0), rows.integer(1), rows.integer(2), rows.integer(3)};
    auto slot = slots.find(address);
    if (slot == slots.end()) {
      const Text text = addressText(address);
      // A link not asked for gets no slot, and its counts do not enter the checked sums.
      if (!link.empty() && text != link) continue;
      slot = slots.emplace(address, links.size()).first;
      links.push_back({text, 0, 0, 0, 0, std::nullopt, std::nullopt, {}});
      areasOf.emplace_back();
    }
    LinkTraffic& l = links[slot->second];
    const std::uint64_t messages = counted(rows.integer(6), messageSum);
    l.messages += messages;
    l.bytes += counted(rows.integer(7), byteSum);
    l.dupes += counted(rows.integer(8), dupeSum);
    areasOf[slot->second].insert(rows.integer(5));
    addDay(l.days, static_cast<std::uint32_t>(rows.integer(4) - first), messages);
  }
  for (std::size_t i = 0; i < links.size(); ++i) links[i].areas = areasOf[i].size();
  // Each link's first and last day in all the history: the rows read from either end in the
  // order of their days, until every link of the range is met.
  for (const bool fromStart : {true, false}) {
    // Counting the links met lets the reading stop early. Each of them has at least one row in
    // day_link, so the loop ends with its day set; with no links it does not take a single step.
    std::size_t found = 0;
    history::Statement ends(db, fromStart ? "SELECT zone, net, node, point, day FROM day_link ORDER BY day"
                                          : "SELECT zone, net, node, point, day FROM day_link ORDER BY day DESC");
    while (found < links.size() && ends.step()) {
      const auto slot = slots.find({ends.integer(0), ends.integer(1), ends.integer(2), ends.integer(3)});
      if (slot == slots.end()) continue;
      std::optional<DayNumber>& end = fromStart ? links[slot->second].firstSeen : links[slot->second].lastSeen;
      // The first row met for a link is its earliest or latest day, depending on the order, so
      // later rows must not replace it. The area pattern plays no part here.
      if (end) continue;
      end = ends.integer(4);
      ++found;
    }
  }
  // Ties go by the address as text, so 2:5020/10 comes before 2:5020/2.
  std::stable_sort(links.begin(), links.end(), [](const LinkTraffic& a, const LinkTraffic& b) {
    if (a.messages != b.messages) return a.messages > b.messages;
    return a.address < b.address;
  });
  return links;
}

std::vector<Sender> readTopSenders(history::Database& db, SenderKind kind, DayNumber first, DayNumber last,
                                   const std::string& areaPattern, int top) {
  std::vector<Sender> senders;
  if (!hasTrafficTables(db)) return senders;
  const std::unordered_set<std::int64_t> areas = chosenAreas(db, areaPattern);
  const bool posters = kind == SenderKind::poster;
  // Both queries give five columns: day, area, a key in two parts and messages. A poster's second
  // part is the constant 0, so one Key type and the same loops serve both kinds.
  const char* query = posters ? "SELECT day, area_id, poster_id, 0, messages FROM day_poster WHERE day BETWEEN ?1 AND ?2"
                              : "SELECT day, area_id, zone, net, messages FROM day_origin WHERE day BETWEEN ?1 AND ?2";
  // Each sender's sum and areas, then the days of the top ones alone, in a second reading.
  using Key = std::pair<std::int64_t, std::int64_t>;
  // The standard library has no hash for a pair. Zone 2, net 5020 gives 2 * 1000003 + 5020 =
  // 2005026 before hashing; keys that collide are still told apart by comparison.
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::int64_t>()(k.first * 1000003 + k.second);
    }
  };
  struct Sum {
    std::uint64_t messages = 0;
    std::size_t areas = 0;
  };
  std::unordered_map<Key, Sum, KeyHash> sums;
  {
    // A sender's areas told apart by the pair of its place and the area's id.
    std::unordered_set<Key, KeyHash> pairs;
    history::Statement rows(db, query);
    rows.bind(1, first).bind(2, last);
    std::int64_t total = 0;
    while (rows.step()) {
      if (!areas.contains(rows.integer(1))) continue;
      const Key key{rows.integer(2), rows.integer(3)};
      Sum& sum = sums[key];
      sum.messages += counted(rows.integer(4), total);
      // insert reports true the first time a sender and an area meet, so an area met on ten days
      // counts once. Zone 2, net 5020 is packed as 2 * 65536 + 5020 = 136092.
      if (pairs.insert({key.first * 65536 + key.second, rows.integer(1)}).second) ++sum.areas;
    }
  }
  std::unordered_map<std::int64_t, Text> names;
  if (posters) {
    history::Statement poster(db, "SELECT id, name FROM poster");
    while (poster.step()) {
      // The poster table may name more people than the range has; a name without a sum is not
      // copied.
      if (sums.contains({poster.integer(0), 0})) names.emplace(poster.integer(0), poster.bytes(1));
    }
  }
  std::vector<std::pair<Key, Sender>> all;
  all.reserve(sums.size());
  for (const auto& [key, sum] : sums) {
    const Text name = posters ? names[key.first] : std::to_string(key.first) + ":" + std::to_string(key.second);
    all.push_back({key, Sender{name, sum.messages, sum.areas, {}}});
  }
  sums.clear();
  // The entries come out of an unordered map in no useful order, so the name settles ties and
  // keeps the list steady.
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    if (a.second.messages != b.second.messages) return a.second.messages > b.second.messages;
    return a.second.name < b.second.name;
  });
  // Trimmed before place is built, so the second reading gathers days for the senders that remain
  // and no others.
  if (all.size() > static_cast<std::size_t>(top)) all.resize(static_cast<std::size_t>(top));
  std::map<Key, std::size_t> place;
  for (std::size_t i = 0; i < all.size(); ++i) place.emplace(all[i].first, i);
  history::Statement rows(db, query);
  rows.bind(1, first).bind(2, last);
  while (rows.step()) {
    if (!areas.contains(rows.integer(1))) continue;
    const auto found = place.find({rows.integer(2), rows.integer(3)});
    if (found == place.end()) continue;
    // The cast needs no check of its own, as the first reading passed these rows through counted.
    addDay(all[found->second].second.days, static_cast<std::uint32_t>(rows.integer(0) - first),
           static_cast<std::uint64_t>(rows.integer(4)));
  }
  for (auto& [key, sender] : all) senders.push_back(std::move(sender));
  return senders;
}

void writeLinkTable(std::ostream& out, const Traffic& range, const std::vector<LinkTraffic>& links, Terminal terminal) {
  const std::size_t days = range.dayCount();
  const std::vector<Cell> head{leftCell("Enlace"), rightCell("Mensajes"), rightCell("Bytes"), rightCell("Dupes"),
                               rightCell("Areas"),  leftCell("Primero"),   leftCell("Ultimo"), leftCell("Diario")};
  const auto row = [](const LinkTraffic& l) {
    return std::vector<Cell>{leftCell(l.address),          rightCell(std::to_string(l.messages)),
                             rightCell(std::to_string(l.bytes)), rightCell(std::to_string(l.dupes)),
                             rightCell(std::to_string(l.areas)), leftCell(seen(l.firstSeen)),
                             leftCell(seen(l.lastSeen))};
  };
  // Shaped as a link so that it goes through the same row function as the others. For a list from
  // readLinks the sums fit, since counted has checked them over all links together.
  LinkTraffic total{"Total (" + std::to_string(links.size()) + ")", 0, 0, 0, 0, std::nullopt, std::nullopt, {}};
  for (const LinkTraffic& l : links) {
    total.messages += l.messages;
    total.bytes += l.bytes;
    total.dupes += l.dupes;
  }
  std::vector<Cell> totalRow = row(total);
  // One area may come from several links, so a sum of the area counts would count it more than
  // once. Left alone, row would show 0 and two dashes in these cells.
  totalRow[4] = leftCell("");
  totalRow[5] = leftCell("");
  totalRow[6] = leftCell("");
  Columns columns;
  columns.measure(head);
  for (const LinkTraffic& l : links) columns.measure(row(l));
  columns.measure(totalRow);
  // row makes seven cells; the eighth column, index 7, is widened to the number of days for the
  // sparkline written after them. Widths must be settled before the first line goes out.
  columns.widen(7, days);
  LineWriter line(out);
  line.text("Trafico por enlace " + rangeOf(range));
  line.endLine();
  columns.writeRow(line, head);
  line.endLine();
  columns.writeRule(line);
  line.endLine();
  for (const LinkTraffic& l : links) {
    columns.writeRow(line, row(l));
    line.blanks(1);
    // The scale is the link's own busiest day, so the heights of two rows do not compare.
    writeSparkline(line, l.days, 0, days, busiestDay(l.days), terminal);
    line.endLine();
  }
  columns.writeRule(line);
  line.endLine();
  columns.writeRow(line, totalRow);
  line.endLine();
}

// An address from readLinks is made of numbers and the signs : / . and needs no quoting. A missing
// day leaves its field empty.
void writeLinkCsv(std::ostream& out, const std::vector<LinkTraffic>& links) {
  out << "link,messages,bytes,dupes,areas,first_seen,last_seen\n";
  for (const LinkTraffic& l : links) {
    out << l.address << ',' << l.messages << ',' << l.bytes << ',' << l.dupes << ',' << l.areas << ','
        << (l.firstSeen ? isoDate(*l.firstSeen) : "") << ',' << (l.lastSeen ? isoDate(*l.lastSeen) : "") << '\n';
  }
}

void writeLinkJson(std::ostream& out, const Traffic& range, const std::vector<LinkTraffic>& links) {
  // The quotes belong to the date, so a missing day comes out as a bare null and not as a string.
  const auto day = [](const std::optional<DayNumber>& d) { return d ? "\"" + isoDate(*d) + "\"" : std::string("null"); };
  out << "{\"from\": \"" << isoDate(range.first) << "\", \"to\": \"" << isoDate(range.last) << "\", \"rows\": [";
  bool first = true;
  for (const LinkTraffic& l : links) {
    out << (first ? "\n" : ",\n") << "  {\"link\": \"" << l.address << "\", \"messages\": " << l.messages
        << ", \"bytes\": " << l.bytes << ", \"dupes\": " << l.dupes << ", \"areas\": " << l.areas
        << ", \"first_seen\": " << day(l.firstSeen) << ", \"last_seen\": " << day(l.lastSeen) << "}";
    first = false;
  }
  // With no rows the array closes right where it opened; otherwise the bracket goes on a line of
  // its own.
  out << (first ? "]}\n" : "\n]}\n");
}

void writeSenderTable(std::ostream& out, const Traffic& range, SenderKind kind, const std::vector<Sender>& senders,
                      Terminal terminal) {
  const std::size_t days = range.dayCount();
  const bool posters = kind == SenderKind::poster;
  const std::vector<Cell> head{leftCell(posters ? "Remitente" : "Red"), rightCell("Mensajes"), rightCell("Areas"),
                               leftCell("Diario")};
  const auto row = [&](const Sender& s) {
    const Text shown = shownTag(s.name);
    // The width is taken from the text before terminalText, whose result may have more bytes than
    // it fills columns.
    return std::vector<Cell>{Cell{terminalText(shown, terminal), shown.size(), false},
                             rightCell(std::to_string(s.messages)), rightCell(std::to_string(s.areas))};
  };
  Columns columns;
  columns.measure(head);
  for (const Sender& s : senders) columns.measure(row(s));
  columns.widen(3, days);
  LineWriter line(out);
  line.text(std::string(posters ? "Remitentes" : "Redes de origen") + " con mas mensajes " + rangeOf(range));
  line.endLine();
  columns.writeRow(line, head);
  line.endLine();
  columns.writeRule(line);
  line.endLine();
  for (const Sender& s : senders) {
    columns.writeRow(line, row(s));
    line.blanks(1);
    writeSparkline(line, s.days, 0, days, busiestDay(s.days), terminal);
    line.endLine();
  }
}

void writeSenderCsv(std::ostream& out, SenderKind kind, const std::vector<Sender>& senders) {
  out << (kind == SenderKind::poster ? "poster" : "net") << ",messages,areas\n";
  // A poster's name is free text, so it is converted to UTF-8 first and csvField then works on the
  // bytes that are written.
  for (const Sender& s : senders) out << csvField(cp437ToUtf8(s.name)) << ',' << s.messages << ',' << s.areas << '\n';
}

void writeSenderJson(std::ostream& out, const Traffic& range, SenderKind kind, const std::vector<Sender>& senders) {
  const bool posters = kind == SenderKind::poster;
  out << "{\"from\": \"" << isoDate(range.first) << "\", \"to\": \"" << isoDate(range.last) << "\", \"of\": \""
      << (posters ? "posters" : "nets") << "\", \"rows\": [";
  bool first = true;
  for (const Sender& s : senders) {
    out << (first ? "\n" : ",\n") << "  {\"" << (posters ? "poster" : "net") << "\": " << jsonString(cp437ToUtf8(s.name))
        << ", \"messages\": " << s.messages << ", \"areas\": " << s.areas << "}";
    first = false;
  }
  out << (first ? "]}\n" : "\n]}\n");
}

Traffic asChartSeries(const Traffic& range, const std::vector<LinkTraffic>& links) {
  // Links stand in as echo areas so that code made for a Traffic can chart them. Their order is
  // kept, first and last seen stay unset, and the days from readLinks hold messages without bytes
  // or dupes.
  Traffic chart{range.first, range.last, {}, true};
  chart.areas.reserve(links.size());
  for (const LinkTraffic& l : links) chart.areas.push_back({AreaKind::echo, l.address, l.days, {}, {}});
  return chart;
}

Traffic asChartSeries(const Traffic& range, const std::vector<Sender>& senders) {
  // Works as for links; the names go in as read, without the UTF-8 conversion of the CSV and JSON
  // writers.
  Traffic chart{range.first, range.last, {}, true};
  chart.areas.reserve(senders.size());
  for (const Sender& s : senders) chart.areas.push_back({AreaKind::echo, s.name, s.days, {}, {}});
  return chart;
}

}  // namespace pelna
