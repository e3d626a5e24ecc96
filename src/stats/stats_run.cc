/*
 * Carries one run of pelna-stats from parsed options to an exit status. runStats settles which
 * history to read, hands over to run and turns whatever is thrown into one line on the error
 * stream. run fixes the range of days, opens the database for reading and either branches to
 * trafficView or reads the traffic, summarizes it and writes files and posts before anything in
 * the way of a report goes to standard output. The rows it passes around point into the Traffic
 * they came from, so that object has to stay alive and unmoved until the last output is written.
 */
#include "stats/stats_run.h"

#include <functional>
#include <new>
#include <sstream>
#include <unordered_map>

#include "config/config.h"
#include "dos/failure.h"
#include "dos/text_functions.h"
#include "history/sqlite.h"
#include "maildir/names.h"
#include "platform/whole_file.h"
#include "stats/area_list.h"
#include "stats/area_table.h"
#include "stats/export_rows.h"
#include "stats/history_location.h"
#include "stats/html_page.h"
#include "stats/post.h"
#include "stats/summary.h"
#include "stats/svg_chart.h"
#include "stats/traffic_query.h"
#include "stats/traffic_views.h"

namespace pelna {

namespace {

// A failure whose text is already complete for the user; runStats prints it after the program's
// name, without adding the database path as it does for SQLite's errors.
struct StatsError {
  std::string what;
};

// The file `path` (--svg, --html) holds what `write` writes, and nothing else.
void writeFile(FileSystem& files, const std::string& path, const std::function<void(std::ostream&)>& write) {
  // The whole text is made in memory before the file is opened, so an exception while making it
  // leaves an existing file untouched.
  std::ostringstream text;
  write(text);
  const std::string bytes = std::move(text).str();
  try {
    const auto file = files.openForReplacing(path);
    file->write(bytes.data(), bytes.size());
    // Closed inside the try, so that a failure reported only on closing is also named as a failed
    // write.
    file->close();
  } catch (const Failure&) {
    throw StatsError{"cannot write " + path};
  }
}

const char* kindWords(EntryKind kind) {
  switch (kind) {
    case EntryKind::fifo: return "a FIFO";
    case EntryKind::directory: return "a directory";
    case EntryKind::device: return "a device";
    case EntryKind::socket: return "a socket";
    // A regular file shares the last wording only to complete the switch; checkHistoryFile asks
    // for words for the other kinds alone.
    case EntryKind::regular:
    case EntryKind::other: break;
  }
  return "not a regular file";
}

// The history must be a regular file: SQLite would wait for ever on a FIFO for a writer, and
// read whatever a device gives. A history that is missing or refused is left to SQLite to
// name.
void checkHistoryFile(FileSystem& files, const std::string& path) {
  const auto kind = files.entryKind(path);
  // An empty kind means that nothing could be learned about the path, and it passes on to SQLite.
  if (kind && *kind != EntryKind::regular) throw StatsError{path + ": not a regular file but " + kindWords(*kind)};
}

// The tosser's list of areas (--areas), the path as spelt, through its links; never waited
// on as a FIFO.
std::string readListOfAreas(FileSystem& files, const std::string& path) {
  std::optional<std::string> bytes;
  try {
    bytes = readWholeFileFollowing(files, path);
  } catch (const Failure&) {
  }
  // A Failure and an empty result end in the same message, since both leave no list to compare
  // with.
  if (!bytes) throw StatsError{"cannot read the list of areas " + path};
  return *bytes;
}

Text quietTitle(const Traffic& traffic, int quietDays) {
  return rangeTitle(traffic) + ", areas sin mensajes en los ultimos " + std::to_string(quietDays) +
         (quietDays == 1 ? " dia" : " dias");
}

// The message into `dir`: netmail to the user, or echomail for the area `tag`.
void post(const StatsOptions& options, StatsContext& context, const Traffic& traffic,
          const std::vector<AreaSummary>& rows, Text dir, const std::string& tag) {
  // The table is written by the same rows and traffic as the report, through a callback that hands
  // postMessage one line at a time. An empty tag is what makes the message netmail.
  FileSlot slot(context.files);
  const SiteConfig config = readSiteConfig(slot, options.config.empty() ? Text(maildir::kConfigFile) : Text(options.config));
  // back() needs a non-empty directory, which run checks before each call. Either separator is
  // accepted as the ending; otherwise a slash is added because the path is built by appending to
  // it.
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  const Text path = postMessage(
      context.files, context.clock, config, dir,
      [&](const std::function<void(const Text&)>& line) { writeMessageTable(traffic, rows, line); },
      tag.empty() ? PostKind::netmail : PostKind::echomail);
  // With CSV or JSON the standard output carries data for scripts, so the note about the posted
  // file is left out.
  if (options.format != OutputFormat::table) return;
  context.out << "pelna-stats: estadisticas en " << (tag.empty() ? "" : tag + ": ") << path << "\n";
}

// The stream may hold text back, so a full disk or a closed pipe can show only at the flush. Each
// report returns through here, so that success is not claimed for output that was lost.
int flushed(StatsContext& context) {
  context.out.flush();
  if (!context.out) throw StatsError{"cannot write the standard output"};
  return kStatsDone;
}

// --by link, --posters, --nets: the traffic tables' views, and their chart.
int trafficView(const StatsOptions& options, StatsContext& context, history::Database& db, DayNumber first,
                DayNumber last) {
  // Carries just the two end days and no areas: the writers take the range from it, and
  // asChartSeries builds the chart's series from it.
  const Traffic range{first, last, {}, true};
  const ChartAxis axis = options.logAxis ? ChartAxis::logarithmic : ChartAxis::automatic;
  const auto chart = [&](const Traffic& series) {
    if (options.svgFile.empty()) return;
    // These rows point into `series`, which is a temporary at both calls; it lives until the call
    // ends, and the file is written within it.
    const std::vector<AreaSummary> rows = summarize(series);
    writeFile(context.files, options.svgFile,
              [&](std::ostream& out) { writeSvgChart(out, series, rows, options.top, axis); });
  };
  if (options.byLink) {
    const std::vector<LinkTraffic> links = readLinks(db, first, last, options.areaPattern, options.link);
    chart(asChartSeries(range, links));
    // A chart takes the place of the table, but an explicit CSV or JSON is still written beside
    // it.
    if (!options.svgFile.empty() && options.format == OutputFormat::table) return kStatsDone;
    switch (options.format) {
      case OutputFormat::csv: writeLinkCsv(context.out, links); break;
      case OutputFormat::json: writeLinkJson(context.out, range, links); break;
      case OutputFormat::table: writeLinkTable(context.out, range, links, context.terminal); break;
    }
    return flushed(context);
  }
  const SenderKind kind = options.posters ? SenderKind::poster : SenderKind::net;
  // run comes here only when one of byLink, posters or nets is set, and byLink has returned above,
  // so without posters the nets option holds a value and may be dereferenced.
  const std::vector<Sender> senders =
      readTopSenders(db, kind, first, last, options.areaPattern, options.posters ? *options.posters : *options.nets);
  chart(asChartSeries(range, senders));
  if (!options.svgFile.empty() && options.format == OutputFormat::table) return kStatsDone;
  switch (options.format) {
    case OutputFormat::csv: writeSenderCsv(context.out, kind, senders); break;
    case OutputFormat::json: writeSenderJson(context.out, range, kind, senders); break;
    case OutputFormat::table: writeSenderTable(context.out, range, kind, senders, context.terminal); break;
  }
  return flushed(context);
}

// The areas of the tosser's list with no mail in the range, or in its last --quiet-since days.
int silentAreas(const StatsOptions& options, StatsContext& context, history::Database& db, const Traffic& traffic) {
  std::istringstream file(readListOfAreas(context.files, options.areasFile));
  const std::vector<Text> listed = readAreaList(file);
  // Keyed by the upper-case tag, so that the list and the history match whatever their case.
  // Netmail and the overflow row are kept out, as they are no areas of the list. The pointers lead
  // into `traffic`.
  std::unordered_map<Text, const AreaTraffic*> echo;
  for (const AreaTraffic& area : traffic.areas) {
    if (area.kind == AreaKind::echo) echo.emplace(upperCase(area.tag), &area);
  }
  const std::size_t days = traffic.dayCount();
  // For 30 days and --quiet-since 7, from is 23, and places 23 to 29 are the last seven days. A
  // number as long as the range or longer falls back to the whole range, which also avoids an
  // unsigned wrap.
  const std::size_t from = options.quietSince && static_cast<std::size_t>(*options.quietSince) < days
                               ? days - static_cast<std::size_t>(*options.quietSince)
                               : 0;
  std::vector<Text> silent;
  for (const Text& tag : listed) {
    const auto found = echo.find(upperCase(tag));
    // An area the history has no row for is as silent as one with no messages in these days. The
    // tag is kept as the list spells it.
    if (found == echo.end() || messagesOver(found->second->days, from, days - 1) == 0) silent.push_back(tag);
  }
  const std::vector<std::optional<DayNumber>> seen = lastSeenOfTags(db, silent);
  std::vector<SilentArea> areas;
  areas.reserve(silent.size());
  // The last-seen days are matched to the tags by position, so `silent` must not be reordered
  // between the query and this loop.
  for (std::size_t i = 0; i < silent.size(); ++i) areas.push_back({silent[i], seen[i]});
  switch (options.format) {
    case OutputFormat::csv: writeSilentCsv(context.out, areas); break;
    case OutputFormat::json: writeSilentJson(context.out, traffic, areas, listed.size()); break;
    case OutputFormat::table: {
      Text title = rangeTitle(traffic) + ", areas de " + options.areasFile + " sin mensajes";
      // Named only when the window is shorter than the range; otherwise the range in the title
      // already says it.
      if (from > 0) title += " en los ultimos " + std::to_string(*options.quietSince) + (*options.quietSince == 1 ? " dia" : " dias");
      writeSilentAreas(context.out, areas, listed.size(), title, context.terminal);
      break;
    }
  }
  return flushed(context);
}

int run(const StatsOptions& options, StatsContext& context) {
  if (context.database.empty()) {
    throw StatsError{"no history named: give --db FILE, set PELNA_HISTORY, or set HISTORY= in " + context.settingsFile};
  }
  const DayNumber last = options.until.value_or(localDayOf(context.now));
  // Both ends are included, hence the + 1: 7 days ending on day 100 start on day 94.
  const DayNumber first = options.since.value_or(last - options.days.value_or(kDefaultDays) + 1);
  if (last < first) throw StatsError{"--since is after today; give --until too"};
  // The cast is sound only after the test above has ruled out a negative difference. A range holds
  // last - first + 1 days, so a difference of kMostDays is already one day too many.
  if (static_cast<std::uint64_t>(last - first) >= kMostDays) {
    throw StatsError{"a range of more than " + std::to_string(kMostDays) + " days"};
  }

  // Has to come before the database is opened, since opening is where a FIFO would block.
  checkHistoryFile(context.files, context.database);
  history::Database db(context.database, history::OpenFor::reading);
  db.setBusyTimeout(history::kDefaultBusyWait);
  // These views read their own rows and skip everything below; of the files, only the chart is
  // written for them.
  if (options.byLink || options.posters || options.nets) return trafficView(options, context, db, first, last);
  Traffic traffic = options.link.empty() ? readTraffic(db, first, last) : readLinkTraffic(db, first, last, options.link);
  // The posters have to go before the summary is made: totals, rates and order are all computed
  // from the counts left in `traffic`, and from then on the rows point into its areas.
  leaveOutPosters(db, traffic, options.ignoreFrom);
  const std::vector<AreaSummary> rows = chooseAndOrder(summarize(traffic), traffic, options);

  const ChartAxis axis = options.logAxis ? ChartAxis::logarithmic : ChartAxis::automatic;
  if (!options.svgFile.empty()) {
    writeFile(context.files, options.svgFile,
              [&](std::ostream& out) { writeSvgChart(out, traffic, rows, options.top, axis); });
  }
  if (!options.htmlFile.empty()) {
    // The page shows the links, posters and nets of the same areas after them.
    std::vector<LinkTraffic> links;
    std::vector<Sender> posters, nets;
    // Without recorded traffic the three lists stay empty and the queries are not made; the page
    // gets pointers to them either way.
    if (traffic.trafficRecorded) {
      links = readLinks(db, first, last, options.areaPattern, "");
      posters = readTopSenders(db, SenderKind::poster, first, last, options.areaPattern, kDefaultTopSenders);
      nets = readTopSenders(db, SenderKind::net, first, last, options.areaPattern, kDefaultTopSenders);
    }
    writeFile(context.files, options.htmlFile, [&](std::ostream& out) {
      writeHtmlPage(out, traffic, rows, options.top, axis, {&links, &posters, &nets});
    });
  }
  if (!options.postDir.empty()) post(options, context, traffic, rows, options.postDir, "");
  if (!options.postAreaDir.empty()) post(options, context, traffic, rows, options.postAreaDir, options.postAreaTag);

  // The list of silent areas replaces the tables, but comes after the files and posts, so one run
  // can give both.
  if (!options.areasFile.empty()) return silentAreas(options, context, db, traffic);

  // CSV and JSON go by day when no period is given; the table further down tells a given period
  // from none, and so looks at options.by itself.
  const PeriodKind by = options.by.value_or(PeriodKind::day);
  switch (options.format) {
    case OutputFormat::csv:
      writeCsv(context.out, traffic, rows, by);
      return flushed(context);
    case OutputFormat::json:
      writeJson(context.out, traffic, rows, by);
      return flushed(context);
    case OutputFormat::table:
      break;
  }
  // A file or a post counts as the output asked for, so the default table is not printed as well.
  if (!options.svgFile.empty() || !options.htmlFile.empty() || !options.postDir.empty() ||
      !options.postAreaDir.empty()) {
    return kStatsDone;
  }
  if (options.by) {
    writePeriodMatrix(context.out, traffic, rows, *options.by, context.terminal);
  } else {
    Text title = options.quietSince ? quietTitle(traffic, *options.quietSince) : rangeTitle(traffic);
    if (!options.link.empty()) title += ", del enlace " + options.link;
    writeAreaTable(context.out, traffic, rows, title, context.terminal);
  }
  return flushed(context);
}

}  // namespace

int runStats(const StatsOptions& options, StatsContext& context) {
  try {
    // With the history from the pass's settings come its robots: QUIET_IGNORE= stands for
    // --ignore-from where none is given.
    SettingsDefaults defaults =
        historyLocation(context.files, options.database, context.historyEnvironment, context.settingsFile, context.err);
    // Stored before run starts, because run opens this path and the handlers below name it.
    context.database = defaults.history;
    if (options.ignoreFrom.empty() && !defaults.quietIgnore.empty()) {
      // The caller's options are const, so they are copied, and only when the settings have
      // something to add. Names given with --ignore-from win over the settings' list rather than
      // being joined with it.
      StatsOptions withDefaults = options;
      withDefaults.ignoreFrom = std::move(defaults.quietIgnore);
      return run(withDefaults, context);
    }
    return run(options, context);
  } catch (const RefusedSettings& e) {
    context.err << "pelna-stats: " << e.what() << "\n";
  } catch (const StatsError& e) {
    context.err << "pelna-stats: " << e.what << "\n";
  } catch (const history::SqliteError& e) {
    context.err << "pelna-stats: " << context.database << ": " << e.what() << "\n";
  } catch (const DamagedHistory& e) {
    context.err << "pelna-stats: " << context.database << ": a damaged history: " << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise take it with a less
    // helpful text.
    context.err << "pelna-stats: " << context.database << ": out of memory for this history and range\n";
  } catch (const Failure& f) {
    context.err << "pelna-stats: " << f.where << ": " << failureText(f.failureNumber) << "\n";
  } catch (const std::exception& e) {
    context.err << "pelna-stats: " << context.database << ": " << e.what() << "\n";
  }
  // Each handler above ends here, so a failure of any kind it names gives the same exit status.
  return kStatsFailed;
}

}  // namespace pelna
