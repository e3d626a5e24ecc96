#pragma once
// pelna-stats from its options to its outputs.

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "stats/options.h"
#include "stats/tag_text.h"

namespace pelna {

/// pelna-stats' exit statuses.
inline constexpr int kStatsDone = 0;
inline constexpr int kStatsFailed = 1;
inline constexpr int kStatsBadUsage = 2;

/// What pelna-stats takes from its surroundings.
struct StatsContext {
  const char* historyEnvironment;  ///< PELNA_HISTORY; nullptr when unset
  std::string settingsFile;        ///< pelna-after-mail's settings, for their HISTORY= line
  std::int64_t now = 0;            ///< UTC seconds: "today" is its local day
  Terminal terminal = Terminal::utf8;
  FileSystem& files;     ///< for --post and its PELNA.CFG
  Clock& clock;          ///< the date of a posted message
  std::ostream& out;
  std::ostream& err;
  std::string database = {};  ///< the history file, settled by runStats (historyLocation)
};

/// Reads the history and writes what the options ask for; the exit status (every failure
/// named in one line on `err`).
int runStats(const StatsOptions& options, StatsContext& context);

}  // namespace pelna
