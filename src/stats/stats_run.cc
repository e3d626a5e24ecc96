/*
 * Turns parsed options into the outputs they ask for and an exit status. run settles the day
 * range, reads the traffic once from the history, and derives one set of rows that the chart, the
 * page, the posted message and the standard output share. Problems travel as exceptions up to
 * runStats, which prints a line on err and returns kStatsFailed. Files and the message are written
 * before the standard output, so they may already exist when a later step fails.
 */
#include "stats/stats_run.h"

#include <fstream>

#include "config/config.h"
#include "dos/failure.h"
#include "history/sqlite.h"
#include "maildir/names.h"
#include "stats/area_table.h"
#include "stats/export_rows.h"
#include "stats/html_page.h"
#include "stats/post.h"
#include "stats/summary.h"
#include "stats/svg_chart.h"
#include "stats/traffic_query.h"

namespace pelna {

namespace {

// How long a reader waits while a pass commits.
constexpr std::chrono::milliseconds kBusyWait{5000};

struct StatsError {
  std::string what;
};

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  // Closing flushes the buffered bytes, so the check after it also sees a write that fails late.
  file.close();
  if (!file) throw StatsError{"cannot write " + path};
}

Text quietTitle(const Traffic& traffic, int quietDays) {
  return rangeTitle(traffic) + ", areas sin mensajes en los ultimos " + std::to_string(quietDays) +
         (quietDays == 1 ? " dia" : " dias");
}

void post(const StatsOptions& options, StatsContext& context, const Traffic& traffic,
          const std::vector<AreaSummary>& rows) {
  FileSlot slot(context.files);
  const SiteConfig config = readSiteConfig(slot, options.config.empty() ? Text(maildir::kConfigFile) : Text(options.config));
  Text dir = options.postDir;
  // Needs a nonempty postDir, which run checks before calling: back() on an empty string is
  // undefined.
  if (dir.back() != '/' && dir.back() != '\\') dir += '/';
  const Text path = postMessage(context.files, context.clock, config, dir, messageTable(traffic, rows));
  // Kept out of csv and json, whose readers would take it as data.
  if (options.format == OutputFormat::table) context.out << "pelna-stats: estadisticas en " << path << "\n";
}

int run(const StatsOptions& options, StatsContext& context) {
  if (context.database.empty()) {
    throw StatsError{"no history named: give --db FILE, set PELNA_HISTORY, or set HISTORY= in /etc/pelna/after-mail.conf"};
  }
  const DayNumber last = options.until.value_or(localDayOf(context.now));
  // Both ends count, hence the + 1: seven days up to day 100 start at day 94.
  const DayNumber first = options.since.value_or(last - options.days.value_or(kDefaultDays) + 1);
  if (last < first) throw StatsError{"--since is after today; give --until too"};

  history::Database db(context.database, history::OpenFor::reading);
  db.setBusyTimeout(kBusyWait);
  const Traffic traffic = readTraffic(db, first, last);
  // The rows point into traffic.areas, so traffic has to outlive them.
  const std::vector<AreaSummary> rows = chooseAndOrder(summarize(traffic), traffic, options);

  if (!options.svgFile.empty()) writeFile(options.svgFile, svgChart(traffic, rows, options.top));
  if (!options.htmlFile.empty()) writeFile(options.htmlFile, htmlPage(traffic, rows, options.top));
  if (!options.postDir.empty()) post(options, context, traffic, rows);

  const PeriodKind by = options.by.value_or(PeriodKind::day);
  switch (options.format) {
    case OutputFormat::csv:
      writeCsv(context.out, traffic, rows, by);
      return kStatsDone;
    case OutputFormat::json:
      writeJson(context.out, traffic, rows, by);
      return kStatsDone;
    case OutputFormat::table:
      break;
  }
  // In table format a file or a message replaces the printed table; csv and json have returned
  // above.
  if (!options.svgFile.empty() || !options.htmlFile.empty() || !options.postDir.empty()) return kStatsDone;
  std::vector<std::string> lines;
  if (options.by) {
    lines = periodMatrix(traffic, rows, *options.by, context.terminal);
  } else {
    const Text title = options.quietSince ? quietTitle(traffic, *options.quietSince) : rangeTitle(traffic);
    lines = areaTable(traffic, rows, title, context.terminal);
  }
  for (const std::string& line : lines) context.out << line << '\n';
  // Flushing first brings a failed write, such as one to a full disk, into the stream's state
  // before the check.
  context.out.flush();
  if (!context.out) throw StatsError{"cannot write the standard output"};
  return kStatsDone;
}

}  // namespace

int runStats(const StatsOptions& options, StatsContext& context) {
  try {
    return run(options, context);
  } catch (const StatsError& e) {
    context.err << "pelna-stats: " << e.what << "\n";
  } catch (const history::SqliteError& e) {
    context.err << "pelna-stats: " << context.database << ": " << e.what() << "\n";
  } catch (const Failure& f) {
    context.err << "pelna-stats: " << f.where << ": " << failureText(f.failureNumber) << "\n";
  }
  return kStatsFailed;
}

}  // namespace pelna
