#pragma once
// The views on the history's traffic tables: the links a range's mail came from, and the
// posters and origin nets that wrote the most of it. Each is read by streaming the day rows
// of the range once, summed per link, poster or net.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dos/text.h"
#include "history/sqlite.h"
#include "stats/calendar.h"
#include "stats/options.h"
#include "stats/tag_text.h"
#include "stats/traffic.h"

namespace pelna {

/// One link's traffic over the range (day_link).
struct LinkTraffic {
  Text address;  ///< zone:net/node, and .point when not 0
  std::uint64_t messages = 0;
  std::uint64_t bytes = 0;
  std::uint64_t dupes = 0;
  std::size_t areas = 0;                ///< the areas it brought mail of in the range
  std::optional<DayNumber> firstSeen;   ///< its first day in all the history
  std::optional<DayNumber> lastSeen;    ///< its last day in all the history
  DailyCounts days;                     ///< its messages per day of the range
};

/// The links of the days `first` to `last`, busiest first (then by address), counting the
/// areas whose tag matches `areaPattern` (every area when empty), only the link whose
/// address is `link` when not empty. Nothing in a history without the traffic tables.
std::vector<LinkTraffic> readLinks(history::Database& db, DayNumber first, DayNumber last, const std::string& areaPattern,
                                   const std::string& link);

/// A poster or an origin net, and its messages over the range.
struct Sender {
  Text name;  ///< the From name as the packets gave it (CP437), or zone:net
  std::uint64_t messages = 0;
  std::size_t areas = 0;  ///< the areas it wrote into
  DailyCounts days;       ///< its messages per day of the range
};

/// Whose mail a sender view counts.
enum class SenderKind { poster, net };

/// The `top` senders of the days `first` to `last` with the most messages in the areas whose
/// tag matches `areaPattern` (every area when empty), most first (then by name).
std::vector<Sender> readTopSenders(history::Database& db, SenderKind kind, DayNumber first, DayNumber last,
                                   const std::string& areaPattern, int top);

/// The table of the links, under a title of the range, for a terminal.
void writeLinkTable(std::ostream& out, const Traffic& range, const std::vector<LinkTraffic>& links, Terminal terminal);
/// CSV: link,messages,bytes,dupes,areas,first_seen,last_seen, one row per link.
void writeLinkCsv(std::ostream& out, const std::vector<LinkTraffic>& links);
/// JSON: from, to and rows, objects with the CSV's columns (first_seen, last_seen null when none).
void writeLinkJson(std::ostream& out, const Traffic& range, const std::vector<LinkTraffic>& links);

/// The table of the senders, for a terminal.
void writeSenderTable(std::ostream& out, const Traffic& range, SenderKind kind, const std::vector<Sender>& senders,
                      Terminal terminal);
/// CSV: poster (or net),messages,areas.
void writeSenderCsv(std::ostream& out, SenderKind kind, const std::vector<Sender>& senders);
/// JSON: from, to, of ("posters" or "nets") and rows, objects with the CSV's columns.
void writeSenderJson(std::ostream& out, const Traffic& range, SenderKind kind, const std::vector<Sender>& senders);

/// The range with each link (or sender) as an area of its own, for the chart.
Traffic asChartSeries(const Traffic& range, const std::vector<LinkTraffic>& links);
Traffic asChartSeries(const Traffic& range, const std::vector<Sender>& senders);

}  // namespace pelna
