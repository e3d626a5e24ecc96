#pragma once
// pelna-stats' command line.

#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "stats/calendar.h"

namespace pelna {

/// The order of the areas after the netmail row.
enum class SortOrder { messages, area, last, trend, bytes, dupes };
/// What goes to standard output.
enum class OutputFormat { table, csv, json };

/// Everything the command line asks for.
struct StatsOptions {
  std::string database;                 ///< --db; empty: PELNA_HISTORY or after-mail.conf
  std::string config;                   ///< --config; empty: PELNA.CFG of the current directory
  std::optional<int> days;              ///< --days
  std::optional<DayNumber> since;       ///< --since
  std::optional<DayNumber> until;       ///< --until
  std::string areaPattern;              ///< --area, shell wildcards, ignoring case
  SortOrder sort = SortOrder::messages;
  std::optional<PeriodKind> by;         ///< --by: the matrix of periods by area
  std::optional<int> quietSince;        ///< --quiet-since N
  OutputFormat format = OutputFormat::table;
  std::string svgFile;                  ///< --svg
  std::string htmlFile;                 ///< --html
  std::string postDir;                  ///< --post
  std::string postAreaTag;              ///< --post-area TAG DIR: the echo area's tag
  std::string postAreaDir;              ///< --post-area TAG DIR: its *.MSG directory
  int top = 8;                          ///< --top
  bool logAxis = false;                 ///< --log: the charts' messages axis logarithmic
  std::vector<std::string> ignoreFrom;  ///< --ignore-from, each: posters whose mail is no traffic
  std::string areasFile;                ///< --areas: the tosser's list of areas
  bool byLink = false;                  ///< --by link: one row per link
  std::string link;                     ///< --link ADDR: that link alone in --by link
  std::optional<int> posters;           ///< --posters [N]: the N posters with the most messages
  std::optional<int> nets;              ///< --nets [N]: the N origin nets with the most messages
};

/// The posters or nets --posters and --nets show when the command line gives no number.
inline constexpr int kDefaultTopSenders = 10;

/// The days shown when neither --days nor --since says otherwise.
inline constexpr int kDefaultDays = 30;

/// What parsing the command line settled: options to run with, or an exit status to end
/// with at once (--help and --version: 0 after printing; a bad command line: 2 after
/// naming the fault on `err`).
using ParsedArguments = std::variant<StatsOptions, int>;

/// Parses pelna-stats' arguments (without the program name).
ParsedArguments parseStatsArguments(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pelna
