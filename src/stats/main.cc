// pelna-stats: the traffic of every area from pelna's history, as a table, a chart, a page
// or a posted message.

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "dos/environment_number.h"
#include "platform/platform_posix.h"
#include "stats/history_location.h"
#include "stats/instant_clock.h"
#include "stats/options.h"
#include "stats/stats_run.h"

int main(int argc, char** argv) {
  const pelna::ParsedArguments parsed = pelna::parseStatsArguments({argv + 1, argv + argc}, std::cout, std::cerr);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const auto& options = std::get<pelna::StatsOptions>(parsed);

  std::setlocale(LC_CTYPE, "");
  // The tables are written piece by piece: through the stream's own buffer, not stdio's.
  std::ios::sync_with_stdio(false);
  // PELNA_STATS_NOW (seconds since 1970 UTC) stands for the clock in tests.
  std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const char* fixed = std::getenv("PELNA_STATS_NOW");
  const auto seconds = pelna::environmentNumber(fixed, static_cast<std::uint64_t>(now), INT64_MAX);
  if (!seconds) {
    std::cerr << "pelna-stats: PELNA_STATS_NOW must be whole seconds since 1970, not '" << fixed << "'\n";
    return pelna::kStatsBadUsage;
  }
  now = static_cast<std::int64_t>(*seconds);
  pelna::PosixFileSystem files;
  pelna::InstantClock clock(now);
  // PELNA_AFTER_MAIL_SETTINGS names the settings of a pass started with -c.
  const char* settings = std::getenv("PELNA_AFTER_MAIL_SETTINGS");
  pelna::StatsContext context{std::getenv("PELNA_HISTORY"),
                              settings != nullptr && *settings != '\0' ? settings : pelna::kAfterMailSettings,
                              now,
                              pelna::terminalOfLocale(),
                              files,
                              clock,
                              std::cout,
                              std::cerr};
  return pelna::runStats(options, context);
}
