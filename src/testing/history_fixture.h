#pragma once
// The traffic history the tests share: three days of passes over two mail directories,
// with an area that stops, tags that differ only after their 13th character, a pass that
// finds no packet and one that ends at its trap (its report cannot be written). The tests of pelna run these
// passes and expect historyFixtureEntries() in the database; the tests of the history's
// readers start from writeHistoryFixture().

#include <cstdint>
#include <string>
#include <vector>

#include "dos/clock_text.h"
#include "history/recorder.h"

namespace pelna::testing {

/// The user every fixture pass counts messages for (the test configuration's).
inline constexpr const char* kHistoryUser = "Jane Doe";

/// One message of a fixture packet.
struct FixtureMessage {
  std::string area;  ///< the area tag; empty for netmail
  bool forYou = false;
};

/// One pass over a mail directory.
struct FixturePass {
  std::string mailDir;
  std::int64_t started = 0;  ///< UTC seconds
  std::int64_t ended = 0;    ///< UTC seconds
  std::vector<std::vector<FixtureMessage>> packets;  ///< each packet's messages
  bool reportUnwritable = false;  ///< the netmail directory is missing: the pass ends at its trap
};

/// The passes in the order they run.
const std::vector<FixturePass>& historyFixturePasses();

/// The bytes of packet `index` of `pass`.
std::string fixturePacket(const FixturePass& pass, std::size_t index);

/// The local clock reading of a UTC instant, as the clock shows it under TZ=UTC.
ClockReading utcReading(std::int64_t utc);

/// What pelna records for the fixture's passes, in order.
std::vector<history::PassEntry> historyFixtureEntries();

/// A history database at `path` holding the fixture's passes.
void writeHistoryFixture(const std::string& path);

/// A history at `path` of a remote that invents tags: `passes` passes, one a day at noon
/// UTC from `firstDay` (UTC seconds of a midnight), each bringing `areasAPass` new areas
/// ("INVENTED.<n>", one message each, every tenth for the user) after a netmail row;
/// written with SQLite directly, in one transaction, in a second or two.
void writeInventedTagsHistory(const std::string& path, std::int64_t firstDay, int passes, int areasAPass);

/// A version 1 history at `path` as pelna 1.2 wrote it, with its tables' exact DDL: two
/// passes of /srv/ftn on 2026-12-20 (the first with a netmail row of 1 and FIDO.ES of 2, the
/// second with no packet), area_seen, the write-ahead log; `more` is SQL run after it.
void writeVersion1History(const std::string& path, const std::string& more = "");

/// The rows of `sql` over the history at `path`, each row's columns joined by " | ".
std::vector<std::string> rowsOf(const std::string& path, const std::string& sql);

}  // namespace pelna::testing
